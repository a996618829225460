'use strict';
// Loads the native addon, first match wins:
// - ORMSIGHT_BUILD_DIR/ormsight.node (sanitizer and test builds point here);
// - build/ormsight.node, built from source (a checkout, or an install without a fitting prebuilt);
// - prebuilds/<platform>-<arch>/, found by node-gyp-build from the tags of its file name.
const fs = require('node:fs');
const path = require('node:path');

function addonPath() {
  if (process.env.ORMSIGHT_BUILD_DIR) return path.join(path.resolve(process.env.ORMSIGHT_BUILD_DIR), 'ormsight.node');
  const built = path.join(__dirname, 'build', 'ormsight.node');
  if (fs.existsSync(built)) return built;
  try {
    return require('node-gyp-build').path(__dirname);
  } catch (e) {
    throw new Error(`ormsight: no native addon for ${process.platform}-${process.arch} (Node.js ${process.version}) ` +
      `in ${__dirname}: ${String(e.message).split('\n')[0]}; build it with \`npm run build\` ` +
      '(needs CMake, Ninja and a C++20 compiler)');
  }
}

module.exports = require(addonPath());
