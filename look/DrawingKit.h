#pragma once

// The whole drawing kit in one include.
#include "Fonts.h"
#include "Painters.h"
#include "Palette.h"
#include "TextFormat.h"
