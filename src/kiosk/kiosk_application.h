#pragma once

// Builds the application and the main window and runs the event loop.
int runKiosk(int argc, char *argv[]);
