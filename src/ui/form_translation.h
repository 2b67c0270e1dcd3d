#pragma once

class QWidget;

// Adjusts a window for the active style and passes its fixed texts through the language file.
// Lists whose "tag" property is 666 hold data and keep their items.
void TranslateForm(QWidget *window);

// The tag that marks a list of data rather than of fixed texts.
inline constexpr int kTagDataList = 666;
