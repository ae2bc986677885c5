// Reads one finding of a stored crawl as an agent would, through the MCP
// TypeScript SDK client over stdio: its count, its URLs, the URL table under
// its filter and an export of that filter. Prints the answers as one JSON object.
//   node filter_session.mjs <crawl file> <finding id> <program> [args...]
import { stdioClient } from "./stdio_client.mjs";

const [path, filter, command, ...args] = process.argv.slice(2);
const { call, close } = await stdioClient(command, args);
const out = { open: await call("open_crawl", { path }) };
const crawl_id = out.open.crawl_id;
out.issues = await call("list_issues", { crawl_id, limit: 300 });
out.issue_urls = await call("get_issue_urls", { crawl_id, issue_id: filter });
out.urls = await call("query_urls", { crawl_id, filter, columns: ["all"] });
// A catalogue finding belongs to the tab its id begins with.
out.export = await call("export", { crawl_id, tab: filter.split(".")[0], filter, format: "csv" });
await close();
process.stdout.write(JSON.stringify(out));
