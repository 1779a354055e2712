// How the floating column customizer and the grid it customizes talk.
#pragma once

#include <functional>
#include <vector>

class TDBGridPro;
class TgpColumn;
class TrsGridProCustomizer;

// The floating column customizer and the grid it customizes talk through the
// private message 0x5F6, whose first parameter is one of these codes.
inline constexpr unsigned kMsgCustomizer = 0x5F6;

enum TgpCustomizerAction {
  gcaStart = 0,
  gcaFinish = 1,
  gcaBeforeAddColumn = 2,
  gcaAddColumn = 3,
  gcaRemoveColumn = 4,
  gcaShowColumn = 5,
  gcaHideColumn = 6,
  gcaGetSel = 7,
  gcaDragDrop = 8
};

using TgpCustomizerActionEvent = std::function<void(TDBGridPro* Sender, TgpCustomizerAction Action, TgpColumn* Column)>;

// The customizer windows open now, process-wide, in the order they started.
const std::vector<TrsGridProCustomizer*>& OpenCustomizers();
