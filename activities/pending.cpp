// Activities not yet built: each returns at once, so its key redraws the
// status screen. A module that builds one removes it from here.
#include "activities/activities.h"

void offer_private_message(Game&) {}
