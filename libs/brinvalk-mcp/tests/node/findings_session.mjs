// Reads the findings of a stored crawl as an agent would, through the MCP
// TypeScript SDK client over stdio, and prints the answers as one JSON object.
//   node findings_session.mjs <crawl file> <program> [args...]
import { stdioClient } from "./stdio_client.mjs";

const [path, command, ...args] = process.argv.slice(2);
const { call, close } = await stdioClient(command, args);
const out = { open: await call("open_crawl", { path }) };
out.issues = await call("list_issues", { crawl_id: out.open.crawl_id, limit: 300 });
await close();
process.stdout.write(JSON.stringify(out));
