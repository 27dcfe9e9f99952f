// The tool's exit statuses.
#pragma once

enum ExitStatus { kExitOk = 0, kExitFailed = 1, kExitUsage = 2, kExitCancelled = 130 };
