#pragma once
// The demo's one button: a canvas with "StartButton" in the lower-left
// corner of the screen (100..300 x 100..180 pixels) whose click is logged.

void CreateDemoButton();
