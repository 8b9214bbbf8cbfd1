// main.cpp - PUDBRAWL: one call of the door game, from the BBS and back.
#include <cstdio>
#include <exception>

#include "game/call_flow.h"
#include "game/game.h"
#include "game/logs.h"
#include "game/shared_files.h"

int main(int argc, char** argv) {
  int exit_code = 1;
  {
    Game g;
    try {
      exit_code = game_main(g, argc, argv);
    } catch (const CallEnded& ended) {
      exit_code = ended.exit_code;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "PUDBRAWL: %s\n", e.what());
      set_end_reason(g, std::string("error: ") + e.what());
      exit_code = 1;
    } catch (...) {
      set_end_reason(g, "error: an unexpected failure");
      exit_code = 1;
    }
    log_call_end(g, exit_code);  // one SYSOP.LOG entry for every call
    settle_records(g);
  }  // Game's destructor closes the door if the call did not
  return exit_code;
}
