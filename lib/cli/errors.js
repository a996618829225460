'use strict';
// Errors the command line reports as one line with exit code 2 (usage or environment).

class UsageError extends Error {
  // `command` names the command whose usage line follows the message, when there is one.
  constructor(message, command) {
    super(message);
    this.exitCode = 2;
    this.command = command;
  }
}

module.exports = { UsageError };
