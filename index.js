'use strict';
// Loads the native addon. The build puts it at build/ormsight.node; ORMSIGHT_BUILD_DIR
// points elsewhere (sanitizer builds, for example).
const path = require('node:path');

const buildDir = process.env.ORMSIGHT_BUILD_DIR
  ? path.resolve(process.env.ORMSIGHT_BUILD_DIR)
  : path.join(__dirname, 'build');

module.exports = require(path.join(buildDir, 'ormsight.node'));
