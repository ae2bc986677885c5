// Reads one page of a stored crawl as an agent would, through the MCP
// TypeScript SDK client over stdio, and prints the answers as one JSON object.
//   node page_values.mjs <crawl file> <url> <program> [args...]
import { stdioClient } from "./stdio_client.mjs";

const [path, url, command, ...args] = process.argv.slice(2);
const { call, close } = await stdioClient(command, args);
const out = { open: await call("open_crawl", { path }) };
const id = out.open.crawl_id;
out.details = await call("get_url_details", { crawl_id: id, url });
out.scripts = await call("query_urls", { crawl_id: id, filter: "custom_js.has_value", columns: ["all"] });
out.critical = await call("query_urls", { crawl_id: id, filter: "accessibility.axe_critical" });
await close();
process.stdout.write(JSON.stringify(out));
