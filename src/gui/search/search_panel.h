// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The search panel (form "Find_Params"), shown in the main window instead of
// the browse panel: the conditions on the left, the results on the right
// with their page tabs, title, count, selection summary and "Go to".
//
// A search runs on a worker thread. The engine fills a page of its own; what
// it found is handed to this panel in batches at most every 100 ms and moved
// to the end of the current result page, so the list grows while the search
// runs and the window stays live. Stop ends the run after the current item;
// what was found stays. The catalogue is not touched by this thread while a
// search runs: the rows show texts the engine looked up, and group paths
// taken before the run.
//
// In simple mode the panel searches as the user types: once the name text
// has rested for a moment a search starts by itself, and the next key stops
// it (the list keeps only what the last text finds). A text too short for
// the name index starts nothing and empties the list; Return searches at
// once whatever the text. A new search starts only when the stopped one has
// left the worker thread: one thread at a time uses the catalogue.

#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/catalogue/listing.h"
#include "core/compare/duplicates.h"
#include "core/search/engine.h"
#include "core/search/locate.h"
#include "core/search/results.h"
#include "gui/search/result_list_model.h"
#include "gui/support/gui_context.h"

class QLabel;
class QPushButton;
class QTimer;
class QSplitter;
class QTabBar;
class QTableView;
class QToolButton;

namespace tessary::gui {

class Catalogue_Tree_Model;
class Search_Conditions;
class Search_Job;

class Search_Panel final : public QWidget {
  Q_OBJECT
 public:
  explicit Search_Panel(Gui_Context& context, QWidget* parent = nullptr);
  ~Search_Panel() override;

  Search_Conditions& Conditions() const { return *conditions_; }
  QTableView* Results_View() const;
  Result_List_Model& Results_Model() const { return *model_; }
  QTabBar* Page_Tabs() const { return tabs_; }
  QSplitter* Splitter() const { return splitter_; }
  search::Found_Pages& Pages() { return pages_; }
  search::Found_Page& Current_Page() { return pages_.Current(); }

  // Entering search mode: the picker gets a fresh copy of the tree, the rows
  // fresh group paths, the location list the catalogue's locations.
  void Enter(const Catalogue_Tree_Model& tree);
  // Leaving search mode: a running search stops first; the picker closes.
  void Leave();

  // ---- Running ----
  // "Start": histories, the last-search file, a page when none is in use,
  // the record (refused: false), then the run on a worker thread.
  bool Start();
  void Stop();
  bool Running() const;
  // How long the name text must rest before a search starts by itself, and
  // the shortest text (in bytes) that starts one: the name index looks for
  // three-byte pieces, shorter texts would read every listing whole.
  static constexpr int kTyping_Pause_Ms = 200;
  static constexpr int kTyping_Min_Bytes = 3;
  // Whether a search waits to start by itself (the pause, or the stopped
  // search still ending).
  bool Typing_Search_Pending() const;
  // Blocks until a run has ended and its results are on the page (tests,
  // closing).
  void Wait_For_Run();
  // The record of the last start and what that run could not read.
  const std::optional<search::T_Search_Params>& Last_Params() const { return last_params_; }
  const search::Search_Report& Last_Report() const { return engine_.Report(); }

  // ---- Results ----
  // Display rows selected, ascending; the focused row or -1.
  std::vector<std::int32_t> Selected_Rows() const;
  int Focused_Row() const;
  void Select_Row(int row);
  // A click on a column header (asks first above 4999 items). A page of
  // more than Threaded_Order_Above() items is sorted on a thread of its own
  // (true: the sort has started), the list staying usable meanwhile; the
  // new order is swapped in when done (Order_Finished).
  bool Sort_By(int column);
  // Remove selected (0), crop selected (1), crop same (2); for a large page
  // on a thread of its own, like the sort.
  void Remove(int kind);
  // Whether a large page is being sorted or cropped. Nothing else changes
  // the page meanwhile: a search started waits for it, the pages stay.
  bool Ordering() const { return order_ != nullptr; }
  static constexpr std::int32_t kThreaded_Order_Above = 20000;
  std::int32_t Threaded_Order_Above() const { return threaded_order_above_; }
  void Set_Threaded_Order_Above(std::int32_t items) { threaded_order_above_ = items; }
  // "Go to": emits Go_To_Requested with the focused row's place.
  bool Go_To();
  void Add_Page();
  void Close_Page();
  // The item of the focused row for "Search ... on computer / in catalog".
  std::optional<search::Locate_Item> Focused_Item() const;
  // "Selected: n objects, total size: ..."
  QString Selection_Text() const;
  QString Count_Text() const;
  QString Damage_Text() const;

  // ---- Duplicates ----
  // "Duplicates...": the dialog, then the run. False when cancelled.
  bool Find_Duplicates();
  // Finds the files held more than once and shows them as a result page of
  // their own (a new page unless the current one is empty), group by group,
  // the largest waste first. False when nothing ran.
  bool Show_Duplicates(const compare::Duplicate_Options& options);
  // Whether the current page shows copy groups.
  bool Is_Duplicates_Page();
  QPushButton* Duplicates_Button() const { return duplicates_button_; }
  QLabel* Title_Label() const { return title_; }

  // ---- The panel as a whole ----
  void Set_Simple_Mode(bool simple);
  void Set_Scope(const search::TSelected& scope);
  // Saved queries and the last-search file (Part of "Start" too).
  bool Save_Query(const std::string& path);
  bool Load_Query(const std::string& path);
  // "Search ... in catalog": clears the panel and fills it for the item.
  void Prefill(const search::Locate_Item& item);
  void Load_Histories();
  void Store_Histories();
  // The result columns after the column set changed; the widths of the
  // view into the search set.
  void Apply_Columns();
  columns::Column_Set Column_Set_With_Widths() const;
  // After a language switch or an option change.
  void Translate();
  // The folder of the query files (ends in "/").
  static std::string Queries_Folder();

  // Shows the list of damaged listings (by default a message box).
  std::function<void(const QString& text)> show_damage;
  // The result list's pop-up menu at a screen position (the main window's
  // commands fill it).
  std::function<void(const QPoint& global_pos)> context_menu;

 Q_SIGNALS:
  void Go_To_Requested(const catalogue::TFolderPath& path, const std::string& name);
  void Run_Started();
  void Run_Finished();
  // A sort or crop done on its own thread is on the page.
  void Order_Finished();
  // The selection, the results or the page changed: the main window
  // refreshes its status bar and actions.
  void State_Changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Order;
  // Starts `order`'s work on a thread of its own; Order_Done puts its
  // outcome on the page.
  void Start_Order(std::unique_ptr<Order> order);
  void Order_Done();
  void Fit_Conditions_Pane();
  enum class Next_Run { None, Typed, Explicit };
  void Build();
  bool Start_Run(bool typed);
  void Name_Edited();
  void Typing_Paused();
  void Clear_Results();
  void Receive_Batch(const std::shared_ptr<search::Found_Page>& batch,
                     const std::shared_ptr<search::Found_Page>& room, const QString& disk_name);
  void Run_Done();
  void Show_Page();
  void Update_Labels();
  void Update_Sort_Indicator();
  void Set_Tabs_Enabled(bool enabled);
  void Show_Context_Menu(const QPoint& pos);

  Gui_Context& context_;
  search::Search_Engine engine_;
  search::Found_Pages pages_;
  Search_Conditions* conditions_ = nullptr;
  Result_List_Model* model_ = nullptr;
  QTableView* view_ = nullptr;
  QTabBar* tabs_ = nullptr;
  QSplitter* splitter_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* count_ = nullptr;
  QLabel* selected_ = nullptr;
  QToolButton* damage_ = nullptr;
  QPushButton* go_to_ = nullptr;
  struct Duplicates_Page {
    QString title;
    // Disk id (high 32 bits) and file id -> the copy group.
    std::unordered_map<std::uint64_t, std::int32_t> groups;
  };
  void Show_Page_Bands();
  QPushButton* duplicates_button_ = nullptr;
  // The pages that show copy groups, by caption.
  std::map<std::string, Duplicates_Page> duplicates_;
  compare::Duplicate_Options duplicate_options_;
  int duplicate_size_unit_ = 0;
  // The run on the worker thread, while one runs; whether it was started by
  // typing, and stopped because the text changed again.
  std::unique_ptr<Search_Job> job_;
  bool run_typed_ = false;
  bool run_superseded_ = false;
  std::unique_ptr<Order> order_;
  std::int32_t threaded_order_above_ = kThreaded_Order_Above;
  // The arrays a crop took off the page, freed on a thread of their own.
  std::thread disposer_;
  // The name box was emptied while a page was being ordered: the results
  // go once it is done.
  bool clear_after_order_ = false;
  QTimer* typing_timer_ = nullptr;
  // What starts once the search being stopped has ended.
  Next_Run next_run_ = Next_Run::None;
  std::optional<search::T_Search_Params> last_params_;
  QString title_before_run_;
  bool syncing_tabs_ = false;
};

}  // namespace tessary::gui
