// The grid's incremental search and its published parameters.
#pragma once

#include <cstdint>
#include <memory>

#include "grid/rs_hint_window.h"
#include "toolkit/core/component.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/ui/menus.h"

class TDBGridPro;

// Incremental search in the grid's current column: typed characters find the
// first record whose search text starts with them, shown in a prompt window
// below the grid.
class TgpAutoSearchParams : public TPersistent {
  KIV7_PERSISTENT(TgpAutoSearchParams)

 public:
  explicit TgpAutoSearchParams(TDBGridPro* grid = nullptr);
  ~TgpAutoSearchParams() override;
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value) { enabled_ = value; }
  // ";"-list of the fields that may be searched; empty: all.
  const AnsiString& SearchableFields() const { return searchable_fields_; }
  void SetSearchableFields(const AnsiString& value) { searchable_fields_ = value; }
  // A key that starts a search; once set, typing alone no longer does.
  int ShortCut() const { return shortcut_; }
  void SetShortCut(int value) { shortcut_ = value; }
  int ShortCutFindNext() const { return shortcut_next_; }
  void SetShortCutFindNext(int value) { shortcut_next_ = value; }
  int ShortCutFindPrevious() const { return shortcut_previous_; }
  void SetShortCutFindPrevious(int value) { shortcut_previous_ = value; }
  bool SearchFromBegin() const { return search_from_begin_; }
  void SetSearchFromBegin(bool value) { search_from_begin_ = value; }
  bool CycleSearch() const { return cycle_search_; }
  void SetCycleSearch(bool value) { cycle_search_ = value; }
  TColor WndColor() const { return wnd_color_; }
  void SetWndColor(TColor value) { wnd_color_ = value; }
  // clNone keeps the grid's font colour.
  TColor WndTextColor() const { return wnd_text_color_; }
  void SetWndTextColor(TColor value) { wnd_text_color_ = value; }
  // Format of the prompt with one %s for the search text; empty: "Search: ".
  const AnsiString& Prompt() const { return prompt_; }
  void SetPrompt(const AnsiString& value) { prompt_ = value; }
  bool EnablePrompt() const { return enable_prompt_; }
  void SetEnablePrompt(bool value) { enable_prompt_ = value; }
  void Assign(const TPersistent* source) override;

  // A search runs (from Start to Stop).
  bool Active() const { return active_; }
  const AnsiString& SearchText() const { return search_text_; }
  // The prompt window while a search runs with the prompt on.
  THintWindowEx* PromptWindow() const { return prompt_window_.get(); }
  // The find-next and find-previous keys while a search runs, the start key
  // while not; True when the key was taken.
  bool HandleShortCut(uint16_t Key, TShiftState Shift);
  bool Start(int Key);
  void Stop();
  void TypeKey(int Key);
  // True when a record was found; the data set stays where it was otherwise.
  bool Search(const AnsiString& Text, bool Forward, bool Cycle, bool StepFirst, bool FromFirst);

 private:
  bool Compare(const AnsiString& text);
  TDBGridPro* grid_;
  bool enabled_ = false;
  AnsiString searchable_fields_;
  int shortcut_ = 0, shortcut_next_ = 0, shortcut_previous_ = 0;
  bool search_from_begin_ = true, cycle_search_ = false;
  TColor wnd_color_ = clInfoBk, wnd_text_color_ = clInfoText;
  AnsiString prompt_;
  bool enable_prompt_ = true;
  bool active_ = false;
  AnsiString search_text_;
  std::unique_ptr<THintWindowEx> prompt_window_;
};
