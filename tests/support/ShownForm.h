#pragma once

class Form1;

// The program's window among the top-level widgets once it has shown, as Main() leaves it; null
// while none shows.
Form1 *shownForm();
