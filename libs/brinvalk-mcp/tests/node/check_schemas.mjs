// Reads {"schemas": {name: schema}, "cases": [[name, value], ...]} on stdin;
// writes {"meta": {name: null or the meta-schema errors}, "valid": [bool, ...]}.
import Ajv2020 from "ajv/dist/2020.js";

let input = "";
for await (const chunk of process.stdin) input += chunk;
const { schemas, cases } = JSON.parse(input);
const ajv = new Ajv2020({ strict: true, validateFormats: false });
for (const f of ["uint", "uint32", "uint64", "double"]) ajv.addFormat(f, true);
const meta = {};
const validators = {};
for (const [name, schema] of Object.entries(schemas)) {
  meta[name] = ajv.validateSchema(schema) ? null : ajv.errors;
  if (meta[name] === null) validators[name] = ajv.compile(schema);
}
const valid = cases.map(([name, value]) => (validators[name] ? validators[name](value) : false));
process.stdout.write(JSON.stringify({ meta, valid }));
