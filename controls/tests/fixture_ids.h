// Resource identifiers and colours of the control tests' fixtures
// (fixtures/make_fixtures.py writes the files).
#pragma once

#define FIXTURE_ODD_BITMAP 301      // 5 x 5, distinct centre pixel
#define FIXTURE_EVEN_BITMAP 302     // 4 x 4, distinct pixel at (2, 2)
#define FIXTURE_MONO_BITMAP 303     // 8 x 8 monochrome: left half 0 bits, right half 1 bits
#define FIXTURE_MISSING_BITMAP 399  // no such resource
#define FIXTURE_ICON_ONE 1
#define FIXTURE_ICON_SEVEN 7

#define FIXTURE_BASE_COLOUR RGB(10, 120, 30)
#define FIXTURE_CENTRE_COLOUR RGB(200, 40, 160)
#define FIXTURE_ICON_ONE_COLOUR RGB(30, 60, 200)
#define FIXTURE_ICON_SEVEN_COLOUR RGB(220, 180, 20)
