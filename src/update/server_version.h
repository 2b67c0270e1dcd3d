#pragma once

// The version number of the suite's update server ("4.50.0" gives 4500), or 0 when no server
// answers. From 4500 on, notifications and administration commands travel through the update
// server instead of the peer network.
int GetServerVersion();
