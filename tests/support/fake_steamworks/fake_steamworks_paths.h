#pragma once

// Where the build put the test Steam libraries.
const char* fake_steamworks_path();
const char* foreign_steamworks_path();
