// The drop files a BBS writes: the same bytes read as each kind (PCBOARD.SYS
// in both layouts, CALLINFO.BBS, DORINFO1.DEF, DOOR.SYS, GENERIC.SYS,
// DOOR32.SYS) give an error code or a caller whose fields stay in range.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "door/door_internal.h"
#include "fuzz.h"

namespace {

// A scratch directory for the drop files, made once per process (in memory
// where the host has /dev/shm: a rewrite a run costs no disk), removed at exit.
const std::string& scratch() {
  static const std::string dir = [] {
    std::string tmpl =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pbfuzz-dropXXXXXX";
    const char* made = ::mkdtemp(tmpl.data());
    std::string d = made ? made : "/tmp";
    static const std::string kept = d;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz_bytes(data, size);
  for (const char* name :
       {"PCBOARD.SYS", "CALLINFO.BBS", "DORINFO1.DEF", "DOOR.SYS", "GENERIC.SYS", "DOOR32.SYS"}) {
    const std::string path = scratch() + "/" + name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    DoorSession s;
    int rc = drop_read(s, path);
    if (rc != 0) continue;
    FUZZ_CHECK(s.caller.caller_name.size() <= 25);
    FUZZ_CHECK(s.caller.caller_name.find('\0') == std::string::npos);
  }
  return 0;
}
