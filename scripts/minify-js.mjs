// Minifies a script of the page for what the browser fetches: IN to OUT,
// --module for the page's own ES modules (their exports keep their names);
// the game's classic script keeps its top-level names. Uses Debian's
// node-terser (NODE_PATH=/usr/share/nodejs).
import { createRequire } from "node:module";
import { readFileSync, writeFileSync } from "node:fs";

const args = process.argv.slice(2);
const module = args.includes("--module");
const [input, output] = args.filter((a) => a !== "--module");
const { minify } = createRequire(import.meta.url)("terser");
const result = await minify(readFileSync(input, "utf8"), { module, ecma: 2020, compress: { passes: 2 }, mangle: true });
writeFileSync(output, result.code);
