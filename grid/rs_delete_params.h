// Deleting records by a key in the grid, and its published parameters.
#pragma once

#include <cstdint>

#include "toolkit/core/component.h"
#include "toolkit/ui/menus.h"

class TDBGridPro;

enum TgpDeletePromptKind { dpkAlways, dpkMultiRecord, dpkNever };

// Deleting the current or the selected records by a key, after a question.
class TgpDeleteParams : public TPersistent {
  KIV7_PERSISTENT(TgpDeleteParams)

 public:
  explicit TgpDeleteParams(TDBGridPro* grid = nullptr) : grid_(grid) {}
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  // Ctrl+Del by default.
  int ShortCut() const { return shortcut_; }
  void SetShortCut(int value) { shortcut_ = value; }
  TgpDeletePromptKind PromptKind() const { return prompt_kind_; }
  void SetPromptKind(TgpDeletePromptKind value) { prompt_kind_ = value; }
  // The question for one record (no arguments) and for several (%d the count).
  const AnsiString& PromptMsg() const { return prompt_msg_; }
  void SetPromptMsg(const AnsiString& value) { prompt_msg_ = value; }
  const AnsiString& PromptMsgMulti() const { return prompt_msg_multi_; }
  void SetPromptMsgMulti(const AnsiString& value) { prompt_msg_multi_ = value; }
  void Assign(const TPersistent* source) override;

  // Records were deleted by the last key.
  bool Deleted() const { return deleted_; }
  // True when the key is the delete key of a modifiable data set (taken
  // even when the user declines).
  bool HandleDeleteKey(uint16_t Key, TShiftState Shift);
  bool Confirm(bool Multi);
  void DeleteRecords(bool Multi);

 private:
  TDBGridPro* grid_;
  bool enabled_ = false;
  int shortcut_ = 16430;
  TgpDeletePromptKind prompt_kind_ = dpkAlways;
  AnsiString prompt_msg_, prompt_msg_multi_;
  bool deleted_ = false;
};
