// Walks an AI client's work on a crawl through the MCP TypeScript SDK client
// and prints what it saw as one JSON object.
//   node crawl_session.mjs <site url> <slow site url> stdio <program> [args...]
//   node crawl_session.mjs <site url> <slow site url> http <url> <token>
import fs from "node:fs";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [site, slowSite, mode, command, ...args] = process.argv.slice(2);
const transport =
  mode === "stdio"
    ? new StdioClientTransport({ command, args, stderr: "ignore" })
    : new StreamableHTTPClientTransport(new URL(command), {
        requestInit: { headers: { Authorization: "Bearer " + args[0] } },
      });
const client = new Client({ name: "brinvalk-test", version: "0" });
await client.connect(transport);

// A tool's answer: the parsed JSON, or {error: text}.
const call = async (name, a = {}) => {
  const r = await client.callTool({ name, arguments: a }, undefined, { timeout: 180000 });
  const text = r.content[0].text;
  return r.isError ? { error: text } : JSON.parse(text);
};
const out = {};

out.start = await call("start_crawl", { url: site });
const id = out.start.crawl_id;
out.status = await call("crawl_status", { crawl_id: id, wait_seconds: 30 });
for (let i = 0; i < 3 && out.status.state !== "finished"; ++i)
  out.status = await call("crawl_status", { crawl_id: id, wait_seconds: 30 });

// Every page of issues, two at a time.
out.issuePages = [];
for (let offset = 0; offset !== null && out.issuePages.length < 50; ) {
  const page = await call("list_issues", { crawl_id: id, limit: 2, offset });
  out.issuePages.push(page);
  offset = page.next_offset;
}
const ids = (pages) => pages.flatMap((p) => p.issues.map((i) => i.id));
out.issueIds = ids(out.issuePages);

// One issue's URLs, one row at a time.
const walkUrls = async (issue, crawl = id) => {
  const rows = [];
  for (let offset = 0; offset !== null && rows.length < 100; ) {
    const page = await call("get_issue_urls", { crawl_id: crawl, issue_id: issue, limit: 1, offset });
    rows.push(...page.urls);
    offset = page.next_offset;
  }
  return rows;
};
out.missingTitleUrls = await walkUrls("page_titles.missing");
// A stored crawl whose finding has two details on one URL.
const detail = await call("open_crawl", { path: process.env.DETAIL_CRAWL });
out.detailRows = await walkUrls(process.env.DETAIL_ISSUE, detail.crawl_id);
out.detailOfPage = (await call("get_url_details", { crawl_id: detail.crawl_id, url: "https://d.test/q" })).issues;
out.serpOfPage = await call("serp_preview", { crawl_id: detail.crawl_id, page_url: "https://d.test/q" });

out.catalogue = await call("list_filters");
out.titleFilters = await call("list_filters", { crawl_id: id, tab: "page_titles" });
out.queryUrls = await call("query_urls", { crawl_id: id, limit: 3 });
out.queryUrlsNext = await call("query_urls", { crawl_id: id, limit: 3, offset: 3, columns: ["url", "title"] });
out.details = await call("get_url_details", { crawl_id: id, url: site });
out.outlinks = await call("get_outlinks", { crawl_id: id, url: site });
out.inlinks = await call("get_inlinks", { crawl_id: id, url: site });
// The start page as an agent may write it: capitals, no slash, a fragment.
const written = site.replace(/^http:/, "HTTP:").replace(/\/$/, "");
out.detailsAsWritten = await call("get_url_details", { crawl_id: id, url: written + "#top" });
out.outlinksAsWritten = await call("get_outlinks", { crawl_id: id, url: written });
out.inlinksAsWritten = await call("get_inlinks", { crawl_id: id, url: written });

out.accept = await call("accept_finding", { crawl_id: id, issue_id: "page_titles.missing", note: "n".repeat(500) });
out.afterAccept = ids([await call("list_issues", { crawl_id: id, limit: 300 })]);
out.accepted = await call("list_accepted", { crawl_id: id });
out.unaccept = await call("unaccept_finding", { crawl_id: id, issue_id: "page_titles.missing" });
out.afterUnaccept = ids([await call("list_issues", { crawl_id: id, limit: 300 })]);

// The narrowed lists, beside the whole one they come from.
out.allIssues = await call("list_issues", { crawl_id: id, limit: 300 });
out.mediumUp = await call("list_issues", { crawl_id: id, limit: 300, min_impact: "medium" });
out.noticesOfTitles = await call("list_issues", { crawl_id: id, limit: 300, kind: "notice", tab: "page_titles" });
out.errorsOfTitles = await call("list_issues", { crawl_id: id, limit: 300, kind: "error", tab: "page_titles" });
out.capitalTab = await call("list_issues", { crawl_id: id, limit: 300, tab: "Page_titles" });

out.crawls = await call("list_crawls");

// A crawl whose start URL is refused failed, in its status and in the list.
const refused = await call("start_crawl", { url: process.env.REFUSED_URL });
out.refused = await call("crawl_status", { crawl_id: refused.crawl_id, wait_seconds: 30 });
out.refusedListed = (await call("list_crawls")).crawls.find((c) => c.crawl_id === refused.crawl_id);
const file = out.status.file;
const link = file + ".link.brinvalk";
fs.symlinkSync(file, link);
out.openedByPath = await call("open_crawl", { path: file });
out.openedByLink = await call("open_crawl", { path: link });

out.configOfCrawl = await call("get_config", { crawl_id: id });
out.profiles = await call("get_config");
out.saved = await call("set_config", { profile: "mine", config: { threads: 2 } });
out.mine = await call("get_config", { profile: "mine" });

// Credentials: a crawl's and a profile's are never shown, and sending the
// shown form back keeps them.
const secret = await call("start_crawl", {
  url: site,
  max_urls: 1,
  overrides: {
    auth: { type: "http", username: "u", password: "pw1" },
    headers: [["Authorization", "Bearer tok1"], ["X-Api-Key", "k1"], ["Accept", "text/html"]],
  },
});
out.secretConfig = await call("get_config", { crawl_id: secret.crawl_id });
// A login written into the start URL logs the crawl in and is shown nowhere.
out.loginStart = await call("start_crawl", { url: site.replace("://", "://ann:pw2@"), max_urls: 1 });
out.loginConfig = await call("get_config", { crawl_id: out.loginStart.crawl_id });
await call("set_config", {
  profile: "creds",
  config: {
    auth: { type: "cookies", cookies: [["sid", "c1"]] },
    headers: [["Cookie", "a=1"], ["X-Session-Token", "t1"]],
    proxy: "http://pu:pp@proxy.test:3128",
  },
});
out.credsShown = await call("get_config", { profile: "creds" });
out.credsResaved = await call("set_config", { profile: "creds", config: out.credsShown.config });

out.resources = (await client.listResources()).resources;
const read = async (uri) => JSON.parse((await client.readResource({ uri })).contents[0].text);
out.summaryResource = await read("brinvalk://crawl/" + id);
out.issuesResource = await read("brinvalk://crawl/" + id + "/issues");

out.bad = {
  threads0: await call("start_crawl", { url: site, threads: 0 }),
  threads65: await call("start_crawl", { url: site, threads: 65 }),
  ftp: await call("start_crawl", { url: "ftp://x" }),
  overrides: await call("start_crawl", { url: "ftp://x", overrides: { thread: 1 } }),
  deleteUnconfirmed: await call("delete_crawl", { crawl_id: id }),
  deleteMissing: await call("delete_crawl", { path: file + ".gone", confirm: true }),
  unknownCrawl: await call("crawl_status", { crawl_id: "x" }),
  tab: await call("list_issues", { crawl_id: "x", tab: "Internal" }),
  notAFinding: await call("accept_finding", { crawl_id: id, issue_id: " page_titles.missing" }),
  longNote: await call("accept_finding", { crawl_id: id, issue_id: "page_titles.missing", note: "n".repeat(501) }),
  acceptNotInCrawl: await call("accept_finding", { crawl_id: id, issue_id: "page_titles.missing", url: site + "nowhere" }),
  builtin: await call("set_config", { profile: "E-COMMERCE", config: {} }),
  columnAll: await call("query_urls", { crawl_id: "x", columns: ["All"] }),
  listOutside: await call("start_crawl", { list_file: process.env.LIST_OUTSIDE }),
  listPipe: await call("start_crawl", { list_file: process.env.LIST_PIPE }),
  queryTab: await call("query_urls", { crawl_id: "x", tab: "Internal" }),
  notInCrawl: await call("get_url_details", { crawl_id: id, url: site + "nowhere" }),
};

// Pause, resume, stop and analyse a crawl that takes its time.
const slow = await call("start_crawl", { url: slowSite, max_urls: 0 });
out.slow = { start: slow };
const sid = slow.crawl_id;
for (let i = 0; i < 50; ++i) {
  const s = await call("crawl_status", { crawl_id: sid });
  if (s.crawled > 0) break;
  await new Promise((r) => setTimeout(r, 100));
}
out.slow.pause = await call("pause_crawl", { crawl_id: sid });
out.slow.pauseAgain = await call("pause_crawl", { crawl_id: sid });
out.slow.paused = await call("crawl_status", { crawl_id: sid });
out.slow.resume = await call("resume_crawl", { crawl_id: sid });
out.slow.stop = await call("stop_crawl", { crawl_id: sid });
out.slow.stopped = await call("crawl_status", { crawl_id: sid, wait_seconds: 60 });
out.slow.analysis = await call("run_analysis", { crawl_id: sid });

// Stopped while paused: the wait covers the stop until the crawl has ended.
const held = await call("start_crawl", { url: slowSite, max_urls: 0, name: "held" });
for (let i = 0; i < 50; ++i) {
  const s = await call("crawl_status", { crawl_id: held.crawl_id });
  if (s.crawled > 0) break;
  await new Promise((r) => setTimeout(r, 100));
}
await call("pause_crawl", { crawl_id: held.crawl_id });
await call("stop_crawl", { crawl_id: held.crawl_id });
out.slow.stoppedWhilePaused = await call("crawl_status", { crawl_id: held.crawl_id, wait_seconds: 60 });

out.deleted = await call("delete_crawl", { crawl_id: id, confirm: true });
out.crawlsAfterDelete = await call("list_crawls");
await client.close();
process.stdout.write(JSON.stringify(out));
