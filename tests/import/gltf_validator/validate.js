// Validates glTF files with the Khronos glTF validator: every .glb and .gltf file named, and
// every such file in the directories named, external buffers included. Prints each file's
// errors (and a count of its warnings); exits with 1 when a file has an error or no file was
// found, with 2 when the validator cannot be loaded.
//   node validate.js VALIDATOR_DIR FILE_OR_DIRECTORY...
'use strict';
const fs = require('fs');
const path = require('path');

let validator;
try {
  validator = require(path.resolve(process.argv[2]));
} catch (e) {
  console.error(`cannot load the glTF validator from ${process.argv[2]}: ${e.message}`);
  process.exit(2);
}

const files = [];
for (const named of process.argv.slice(3)) {
  const entries = fs.statSync(named).isDirectory()
    ? fs.readdirSync(named).sort().map((name) => path.join(named, name))
    : [named];
  files.push(...entries.filter((f) => /\.(glb|gltf)$/i.test(f)));
}

async function validate(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: file,
    maxIssues: 0,
    writeTimestamp: false,
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        fs.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri)), (err, data) =>
          err ? reject(err.toString()) : resolve(new Uint8Array(data)));
      }),
  });
  const issues = report.issues;
  for (const m of issues.messages.filter((m) => m.severity === 0)) {
    console.log(`${file}: ${m.code}: ${m.message} ${m.pointer || ''}`);
  }
  return issues;
}

(async () => {
  let errors = 0;
  let warnings = 0;
  for (const file of files) {
    const issues = await validate(file);
    errors += issues.numErrors;
    warnings += issues.numWarnings;
  }
  console.log(`glTF validator ${validator.version()}: ${files.length} files, ${errors} errors, ` +
              `${warnings} warnings`);
  process.exit(files.length > 0 && errors === 0 ? 0 : 1);
})().catch((e) => {
  console.error(`validation failed: ${e}`);
  process.exit(1);
});
