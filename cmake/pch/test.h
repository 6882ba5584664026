// What nearly every test program includes: GoogleTest and the widget headers.
#include "widgets.h"

#include <gtest/gtest.h>
