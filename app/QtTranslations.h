#pragma once

// Qt's own texts (message box buttons, the right-click menus of the boxes, file dialogs) in
// Simplified Chinese, as the rest of the window, whatever the user's locale. Needs an
// application object; returns whether Qt's translations were found.
bool InstallQtTranslations();
