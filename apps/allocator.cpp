// jemalloc's options for both programs, read at its first allocation
// (MALLOC_CONF in the environment still overrides them). A crawl's blocking
// threads allocate and free page bodies, parse trees and rows all the time;
// through glibc's few shared arenas a tenth of the crawl's thread switches
// waited for an arena's lock. jemalloc's thread caches serve most calls
// without a lock. Four arenas and memory handed back once unused for 0.4 s
// keep the peak below glibc's (jemalloc's defaults, an arena per core and ten
// seconds, raised it by a third; one second left a documentation crawl's peak
// some 20 MB higher, at no gain in time). jemalloc's own background threads
// hand that memory back: handed back by the allocating threads, it was faulted
// in again more (a seventh more page faults in a crawl of the JDK docs). The
// desktop crawls in its own process: through glibc it kept what the crawl had
// freed until the crawl ended (the JDK docs: 556 MB resident at the crawl's
// end, 340 MB through jemalloc).
extern "C" {
const char* malloc_conf = "narenas:4,dirty_decay_ms:400,muzzy_decay_ms:0,background_thread:true";
}
