// Hercules graphics: the card switched to graphics by its registers.
#pragma once

void hercules_graphics_on();
