// Reads a WARC file with warcio and prints one JSON line per record: its
// type, target, content type, and whether its WARC-Block-Digest matches.
import { createReadStream } from 'node:fs';
import { createHash } from 'node:crypto';
import { WARCParser } from 'warcio';

const parser = new WARCParser(createReadStream(process.argv[2]), { parseHttp: false });
for await (const record of parser) {
  const block = await record.readFully(false);
  const digest = 'sha256:' + createHash('sha256').update(block).digest('hex');
  console.log(JSON.stringify({
    type: record.warcType,
    target: record.warcTargetURI ?? null,
    content_type: record.warcContentType ?? null,
    digest_ok: record.warcHeader('WARC-Block-Digest') === digest,
    refers_to: record.warcHeader('WARC-Refers-To') ?? null,
    concurrent_to: record.warcHeader('WARC-Concurrent-To') ?? null,
    profile: record.warcHeader('WARC-Profile') ?? null,
    length: block.length,
  }));
}
