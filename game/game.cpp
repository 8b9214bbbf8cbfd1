// game.cpp - the session context's life: the door layer it opened is closed
// exactly once, whichever way the call ends.
#include "game/game.h"

#include "door/platform/files.h"

Game::Game() = default;

// The exit guard: a call that ends without passing through final_exit (an
// exception from deeper code) still hands the line back to the BBS.
Game::~Game() {
  if (door_started && !door_closed) {
    door_closed = 1;
    try {
      door_close(door);
    } catch (...) {
      // A destructor must not throw; the terminal is restored by the door
      // layer's own destructors.
    }
  }
}
