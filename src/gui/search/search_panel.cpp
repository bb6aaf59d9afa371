// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/search/search_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/platform/file_system.h"
#include "core/search/panel_checks.h"
#include "core/search/saved_query.h"
#include "core/settings/paths.h"
#include "gui/compare/duplicates_dialog.h"
#include "gui/search/search_conditions.h"
#include "gui/search/search_job.h"
#include "gui/search/search_texts.h"
#include "gui/support/palette_colors.h"
#include "gui/support/qt_text.h"
#include "gui/support/translate.h"
#include "gui/support/worker.h"

namespace tessary::gui {

using settings::Key;

namespace {

const char* const kSection = "Find_Params";

std::uint64_t Duplicate_Key_Of(std::int32_t disk_id, std::int32_t file_id) {
  return (std::uint64_t{static_cast<std::uint32_t>(disk_id)} << 32) |
         static_cast<std::uint32_t>(file_id);
}

// The cells of the result list: the selection covers the icon too, and
// the focus is drawn once around the whole row (by the view), not around
// the current cell.
class Found_Row_Delegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem cell(option);
    cell.state &= ~QStyle::State_HasFocus;
    cell.showDecorationSelected = true;
    QStyledItemDelegate::paint(painter, cell, index);
  }
};

// The result list: a list with columns, selected by whole rows. It is a
// table whose rows all have one height, so rows added while a search runs
// cost only their own update: a tree view lays out every row again after
// each insertion, some 30 ms per batch once a million results are shown.
// Keys and the focus behave as in the other lists (Home and End go to the
// first and last row, Left and Right scroll sideways, Tab leaves the list).
// With no item after a search it says so on its face.
class Found_List_View final : public QTableView {
 public:
  explicit Found_List_View(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new Found_Row_Delegate(this));
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    QHeaderView* columns = horizontalHeader();
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    columns->setHighlightSections(false);
    columns->setSectionsMovable(true);
    columns->setFirstSectionMovable(false);
    Fit_Row_Height();
  }
  void Set_Empty_Text(const QString& text) {
    empty_text_ = text;
    viewport()->update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    Paint_Row_Focus(painter);
    if (empty_text_.isEmpty() || (model() != nullptr && model()->rowCount() > 0)) return;
    painter.drawText(10, 30, empty_text_);
  }
  void changeEvent(QEvent* event) override {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
      Fit_Row_Height();
  }
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    switch (action) {
      case MoveHome:
      case MoveEnd:
        return QTableView::moveCursor(action, modifiers | Qt::ControlModifier);
      case MoveLeft:
      case MoveRight: {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + (action == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        return currentIndex();
      }
      default:
        return QTableView::moveCursor(action, modifiers);
    }
  }
  // The focus frame spans the row: the rows it leaves and reaches are
  // drawn again whole.
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    QTableView::currentChanged(current, previous);
    Update_Row(previous);
    Update_Row(current);
  }
  void focusInEvent(QFocusEvent* event) override {
    QTableView::focusInEvent(event);
    Update_Row(currentIndex());
  }
  void focusOutEvent(QFocusEvent* event) override {
    QTableView::focusOutEvent(event);
    Update_Row(currentIndex());
  }

 private:
  // Every row is as high as a row with an icon and a line of text.
  void Fit_Row_Height() {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = QStringLiteral("Xg");
    const int height =
        style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    QHeaderView* rows = verticalHeader();
    if (height <= 0 || height == rows->defaultSectionSize()) return;
    {
      // Every row changes: one update of the view, not a signal per row.
      const QSignalBlocker quiet(rows);
      rows->setDefaultSectionSize(height);
    }
    updateGeometries();
    viewport()->update();
  }
  void Update_Row(const QModelIndex& at) {
    if (at.isValid())
      viewport()->update(
          QRect(0, rowViewportPosition(at.row()), viewport()->width(), rowHeight(at.row())));
  }
  void Paint_Row_Focus(QPainter& painter) {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !(hasFocus() || viewport()->hasFocus())) return;
    const int top = rowViewportPosition(current.row());
    const int height = rowHeight(current.row());
    if (top + height < 0 || top > viewport()->height()) return;
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.state |= QStyle::State_KeyboardFocusChange;
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Normal : QPalette::Disabled;
    focus.backgroundColor = palette().color(
        group, selectionModel()->isSelected(current) ? QPalette::Highlight : QPalette::Window);
    const QHeaderView* header = horizontalHeader();
    focus.rect = QRect(-header->offset(), top, header->length(), height);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }

  QString empty_text_;
};

}  // namespace

Search_Panel::Search_Panel(Gui_Context& context, QWidget* parent)
    : QWidget(parent), context_(context), engine_(*context.dm, *context.cache, *context.clock) {
  setObjectName(QString::fromLatin1(kSection));
  // The disks' name indexes give the rows a name can match; a disk whose
  // index is missing, stale or damaged is read whole, with the same results.
  engine_.Set_Use_Name_Index(true);
  Build();
  // The texts the panel derives itself (Go to, Duplicates...) in the
  // language of the start too.
  Translate();
  Load_Histories();
  show_damage = [this](const QString& text) {
    QMessageBox box(QMessageBox::Warning, To_Q(context_.Text("cap_Warning")), Damage_Text(),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("Damaged_Listings_Box"));
    box.setDetailedText(text);
    box.exec();
  };
}

// A sort or crop of a large page on a thread of its own. The thread only
// reads the page (and what the keys copied); the outcome comes back by the
// worker's queued Done, and Order_Done swaps it into the page.
struct Search_Panel::Order {
  search::Found_Page* page = nullptr;
  // A sort: the column and direction chosen, and the new display order.
  std::optional<search::Sort_Choice> sort;
  search::T_Sorted_Array sorted;
  // A removal: its kind, the display rows selected, and what it gives.
  int kind = -1;
  std::vector<std::int32_t> rows;
  search::Removal removal;
  search::Column_Keys keys;
  // The item of the focused row, selected again after a sort.
  std::int32_t focused_item = -1;
  std::unique_ptr<Worker> worker;
  // Crop same shows its progress, without keeping the user from the list.
  std::unique_ptr<QProgressDialog> dialog;
  qint64 expected = 0;  // steps the work said it would take
};

Search_Panel::~Search_Panel() {
  // The job, when one runs, stops and waits for its thread.
  job_.reset();
  if (order_) order_->worker->Wait();
  if (disposer_.joinable()) disposer_.join();
}

void Search_Panel::Build() {
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  splitter_ = new QSplitter(Qt::Horizontal, this);
  splitter_->setObjectName(QStringLiteral("Find_Splitter"));
  outer->addWidget(splitter_);

  auto* scroll = new QScrollArea(splitter_);
  scroll->setObjectName(QStringLiteral("Params_Scroll"));
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  conditions_ = new Search_Conditions(context_, scroll);
  scroll->setWidget(conditions_);
  scroll->setMinimumWidth(conditions_->minimumSizeHint().width() + 20);
  conditions_->installEventFilter(this);
  splitter_->addWidget(scroll);

  auto* results = new QWidget(splitter_);
  results->setObjectName(QStringLiteral("Results_Panel"));
  auto* layout = new QVBoxLayout(results);
  layout->setContentsMargins(2, 2, 2, 2);
  title_ = new QLabel(results);
  title_->setObjectName(QStringLiteral("Search_Title_L"));
  title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(title_);

  auto* list_row = new QHBoxLayout;
  auto* view = new Found_List_View(results);
  view_ = view;
  view_->setObjectName(QStringLiteral("Found_ListView"));
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setContextMenuPolicy(Qt::CustomContextMenu);
  view_->horizontalHeader()->setSectionsClickable(true);
  view_->horizontalHeader()->setStretchLastSection(false);
  model_ = new Result_List_Model(context_, this);
  view_->setModel(model_);
  list_row->addWidget(view_, 1);
  // The pages: a tab strip on the right-hand side.
  tabs_ = new QTabBar(results);
  tabs_->setObjectName(QStringLiteral("Found_Pages_Tabs"));
  tabs_->setShape(QTabBar::RoundedEast);
  tabs_->setContextMenuPolicy(Qt::CustomContextMenu);
  tabs_->hide();
  list_row->addWidget(tabs_, 0, Qt::AlignTop);
  layout->addLayout(list_row, 1);

  auto* bottom = new QHBoxLayout;
  count_ = new QLabel(results);
  count_->setObjectName(QStringLiteral("Found_Count_L"));
  selected_ = new QLabel(results);
  selected_->setObjectName(QStringLiteral("Selected_Count_L"));
  damage_ = new QToolButton(results);
  damage_->setObjectName(QStringLiteral("Damaged_Listings_B"));
  damage_->setAutoRaise(true);
  damage_->setStyleSheet(Readable_Style(kProblem_Color, results));
  damage_->hide();
  go_to_ = new QPushButton(QStringLiteral("Go to"), results);
  go_to_->setObjectName(QStringLiteral("GotoFile_B"));
  go_to_->setEnabled(false);
  bottom->addWidget(count_);
  bottom->addSpacing(16);
  bottom->addWidget(selected_, 1);
  bottom->addWidget(damage_);
  duplicates_button_ = new QPushButton(QStringLiteral("Duplicates..."), results);
  duplicates_button_->setObjectName(QStringLiteral("Duplicates_B"));
  bottom->addWidget(duplicates_button_);
  bottom->addWidget(go_to_);
  layout->addLayout(bottom);
  splitter_->addWidget(results);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({std::max(200, context_.settings->Get_Int(Key::Find_Splitter)), 800});

  model_->Set_Page(&pages_.Current());
  Apply_Columns();
  Translate_Components(this, *context_.messages);
  conditions_->Translate();
  title_->setText(conditions_->Title());

  typing_timer_ = new QTimer(this);
  typing_timer_->setObjectName(QStringLiteral("Typing_Timer"));
  typing_timer_->setSingleShot(true);
  typing_timer_->setInterval(kTyping_Pause_Ms);
  connect(typing_timer_, &QTimer::timeout, this, &Search_Panel::Typing_Paused);
  connect(conditions_, &Search_Conditions::Name_Edited, this, &Search_Panel::Name_Edited);
  connect(conditions_, &Search_Conditions::Start_Requested, this, [this] {
    // Return while a search started by typing runs: it stops, and this one
    // starts as soon as it has.
    if (job_ && run_typed_) {
      typing_timer_->stop();
      run_superseded_ = true;
      Stop();
      next_run_ = Next_Run::Explicit;
      return;
    }
    Start();
  });
  connect(conditions_, &Search_Conditions::Stop_Requested, this, &Search_Panel::Stop);
  connect(conditions_, &Search_Conditions::Title_Changed, this, [this] {
    if (!Running()) title_->setText(conditions_->Title());
  });
  connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int column) { Sort_By(column); });
  connect(view_, &QAbstractItemView::doubleClicked, this, [this] { Go_To(); });
  connect(view_, &QWidget::customContextMenuRequested, this, &Search_Panel::Show_Context_Menu);
  connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    Update_Labels();
    Q_EMIT State_Changed();
  });
  connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Q_EMIT State_Changed(); });
  connect(go_to_, &QPushButton::clicked, this, [this] { Go_To(); });
  connect(duplicates_button_, &QPushButton::clicked, this, [this] { Find_Duplicates(); });
  connect(damage_, &QToolButton::clicked, this, [this] {
    QString text;
    for (const search::Damaged_Listing& d : engine_.Report().damaged) {
      text += To_Q(search::Damage_Text(d)) + QLatin1Char('\n');
    }
    if (show_damage) show_damage(text.trimmed());
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (syncing_tabs_ || index < 0) return;
    pages_.Switch_Found_Page(From_Q(tabs_->tabText(index)));
    Show_Page();
  });
  connect(tabs_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (Running()) return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("Pages_PopupMenu"));
    QAction* add =
        menu.addAction(Search_Text(*context_.messages, kSection, "Add_Page", "Add page"));
    QAction* close =
        menu.addAction(Search_Text(*context_.messages, kSection, "Close_Page", "Close page"));
    QAction* chosen = menu.exec(tabs_->mapToGlobal(pos));
    if (chosen == add) Add_Page();
    if (chosen == close) Close_Page();
  });
  Update_Labels();
}

QTableView* Search_Panel::Results_View() const {
  return view_;
}

void Search_Panel::Fit_Conditions_Pane() {
  // The conditions' pane is never narrower than they are (their captions in
  // this language, the controls shown): it scrolls up and down, not sideways.
  auto* scroll = qobject_cast<QScrollArea*>(splitter_->widget(0));
  if (scroll == nullptr) return;
  const int needed = std::max(conditions_->minimumSizeHint().width(), conditions_->sizeHint().width()) +
                     scroll->verticalScrollBar()->sizeHint().width() + 2 * scroll->frameWidth();
  if (scroll->minimumWidth() != needed) scroll->setMinimumWidth(needed);
}

bool Search_Panel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == conditions_ && event->type() == QEvent::LayoutRequest) {
    QTimer::singleShot(0, this, [this] { Fit_Conditions_Pane(); });
  }
  return QWidget::eventFilter(watched, event);
}

void Search_Panel::Translate() {
  Translate_Components(this, *context_.messages);
  conditions_->Translate();
  Fit_Conditions_Pane();
  model_->Read_Display_Settings();
  Apply_Columns();
  if (!Running()) title_->setText(conditions_->Title());
  go_to_->setText(Search_Text(*context_.messages, kSection, "GotoFile_B.Caption", "Go to"));
  duplicates_button_->setText(Duplicates_Text(*context_.messages, "Duplicates_B", "Duplicates..."));
  duplicates_button_->setToolTip(Duplicates_Text(*context_.messages, "Duplicates_B.Hint",
                                                 "Files stored more than once in the catalogue"));
  Show_Page_Bands();
  Update_Labels();
}

std::string Search_Panel::Queries_Folder() {
  const std::string folder = settings::Writable_Data_Folder(search::kQueries_Folder_Name);
  // Made when missing: the last search is written there at every start, and
  // the query dialogs open in it.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

// ---- Entering and leaving ----

void Search_Panel::Enter(const Catalogue_Tree_Model& tree) {
  if (context_.dm == nullptr) return;
  conditions_->Fill_Locations();
  conditions_->Fill_Scope_Picker(tree);
  if (!Running()) model_->Set_Group_Paths(Read_Group_Paths(*context_.dm));
}

void Search_Panel::Leave() {
  typing_timer_->stop();
  next_run_ = Next_Run::None;
  if (Running()) {
    Stop();
    Wait_For_Run();
  }
  conditions_->Close_Scope_Picker();
}

// ---- Running ----

bool Search_Panel::Running() const {
  return job_ != nullptr;
}

bool Search_Panel::Typing_Search_Pending() const {
  return typing_timer_->isActive() || next_run_ != Next_Run::None;
}

namespace {

int Name_Bytes(const Search_Conditions& conditions) {
  return static_cast<int>(conditions.Typed_Name().trimmed().toUtf8().size());
}

}  // namespace

void Search_Panel::Name_Edited() {
  if (!conditions_->Simple_Mode()) return;
  // The next key stops the search the last one started.
  if (job_ && run_typed_) {
    run_superseded_ = true;
    Stop();
  }
  if (Name_Bytes(*conditions_) < kTyping_Min_Bytes) {
    typing_timer_->stop();
    if (next_run_ == Next_Run::Typed) next_run_ = Next_Run::None;
    if (Ordering()) {
      clear_after_order_ = true;
    } else if (!Running()) {
      Clear_Results();
    }
    return;
  }
  typing_timer_->start();
}

void Search_Panel::Typing_Paused() {
  if (!conditions_->Simple_Mode() || Name_Bytes(*conditions_) < kTyping_Min_Bytes) return;
  if (Running() || Ordering()) {
    // The stopped search is still ending on the worker, or the page is
    // being sorted or cropped.
    if (next_run_ == Next_Run::None) next_run_ = Next_Run::Typed;
    return;
  }
  clear_after_order_ = false;
  Start_Run(true);
}

void Search_Panel::Clear_Results() {
  if (!pages_.Any_Used()) return;
  search::Found_Page& page = pages_.Current();
  model_->Begin_Reset();
  page.Clear();
  model_->End_Reset();
  if (duplicates_.erase(page.Caption) > 0) Show_Page_Bands();
  static_cast<Found_List_View*>(view_)->Set_Empty_Text({});
  damage_->hide();
  go_to_->setEnabled(false);
  title_->setText(conditions_->Title());
  Update_Labels();
  Q_EMIT State_Changed();
}

bool Search_Panel::Start() {
  typing_timer_->stop();
  next_run_ = Next_Run::None;
  return Start_Run(false);
}

bool Search_Panel::Start_Run(bool typed) {
  if (Running() || context_.dm == nullptr) return false;
  if (Ordering()) {
    // The page is being sorted or cropped: the search starts after that.
    if (next_run_ != Next_Run::Explicit) next_run_ = typed ? Next_Run::Typed : Next_Run::Explicit;
    return true;
  }
  if (typed) {
    // Texts the rules would refuse are named when the user leaves the box
    // or presses Return, not at every key.
    const auto problem = conditions_->Name_Problem();
    if ((problem && problem->blocks_start) || conditions_->Size_Problem()) return false;
  } else {
    conditions_->Remember_History();
    // The settings file holds the histories as the panel does, so that the
    // options dialog's "Delete search history" and a reload agree.
    Store_Histories();
    // Texts the rules would take for something the user did not mean are
    // named next to their boxes; some keep the search from starting.
    if (!conditions_->Check_Texts()) return false;
    if (context_.settings->Get_Bool(Key::Save_Last_Search_In_SQ_File)) {
      Save_Query(search::Last_Search_File(Queries_Folder()));
    }
  }
  if (!pages_.Any_Used()) Add_Page();
  Set_Tabs_Enabled(false);
  search::Found_Page& page = pages_.Current();
  page.Sort_Column = -1;
  page.Sort_Direction = -1;
  Update_Sort_Indicator();
  // A search on a page of copy groups makes it an ordinary page.
  if (duplicates_.erase(page.Caption) > 0) Show_Page_Bands();
  search::Search_Panel_State state = conditions_->Read_State();
  // A search started by typing looks for what was typed, not for the
  // completion the box offers from its history.
  const QString typed_name = conditions_->Typed_Name();
  if (typed) state.file_name = From_Q(typed_name);
  // A search started by typing asks nothing: a condition the rules refuse
  // (an impossible date window) keeps it from starting, and Return shows why.
  Silent_Prompter quiet(Answer::Cancel);
  const auto params =
      search::Build_Search_Params(state, conditions_->Panel_Settings(), page.Count == 0,
                                  typed ? quiet : *context_.prompter, *context_.messages);
  if (!params) {
    Set_Tabs_Enabled(true);
    if (!typed) conditions_->Focus_Date_Min();
    return false;
  }
  last_params_ = params;

  // The rows show group paths taken now: the catalogue is the worker's
  // until the run ends.
  model_->Set_Group_Paths(Read_Group_Paths(*context_.dm));
  search::Found_Page& run_page = engine_.Pages().Current();
  run_page.Clear();
  // The rows a new search replaces are freed on the search's thread: a
  // million of them take some 30 ms.
  search::Found_Page replaced;
  model_->Begin_Reset();
  if (params->Search_Mode == search::kMode_In_Results) {
    // The run starts from what the page holds and keeps what matches again.
    run_page.Append(page.Take_Items());
  } else if (params->Search_Mode == search::kMode_New) {
    replaced.Items.swap(page.Items);
    replaced.Sorted.swap(page.Sorted);
    replaced.Names.swap(page.Names);
    replaced.Extras.swap(page.Extras);
    page.Clear();
  }
  model_->End_Reset();
  static_cast<Found_List_View*>(view_)->Set_Empty_Text({});
  damage_->hide();

  title_before_run_ = typed ? conditions_->Title(typed_name) : conditions_->Title();
  conditions_->Set_Running(true, typed);
  go_to_->setEnabled(false);
  run_typed_ = typed;
  run_superseded_ = false;
  // A search the user started ends with the page's arrays at their final
  // size; a search started by typing keeps the slack (the next one soon
  // follows).
  job_ = std::make_unique<Search_Job>(engine_, *params, state.scope, page, std::move(replaced), !typed);
  connect(job_.get(), &Search_Job::Batch, this, &Search_Panel::Receive_Batch);
  connect(job_.get(), &Search_Job::Finished, this, &Search_Panel::Run_Done);
  Update_Labels();
  Q_EMIT Run_Started();
  job_->Start();
  return true;
}

void Search_Panel::Stop() {
  if (Running()) job_->Stop();
}

void Search_Panel::Wait_For_Run() {
  // A run's end may start the one that waited for it.
  while (job_) job_->Wait();
}

void Search_Panel::Receive_Batch(const std::shared_ptr<search::Found_Page>& batch,
                                 const std::shared_ptr<search::Found_Page>& room,
                                 const QString& disk_name) {
  // A run stopped because the text changed again: what it still sends is
  // dropped.
  if (!job_ || run_superseded_) return;
  if (room) {
    model_->Append(std::move(*batch), *room);
    // The arrays the page gave up, up to a million rows at the end of a
    // large search, are freed on a thread of the pool: freeing them here
    // would stall the window. The task alone holds them.
    auto* given_up = new search::Found_Page(std::move(*room));
    QThreadPool::globalInstance()->start([given_up] { delete given_up; });
  } else if (batch->Count > 0) {
    model_->Append(std::move(*batch));
  }
  if (!disk_name.isEmpty())
    title_->setText(title_before_run_ + QStringLiteral(" (") + disk_name + QLatin1Char(')'));
  count_->setText(Count_Text());
}

void Search_Panel::Run_Done() {
  // Ended, its thread too: deleted once this handler, called by it, returns.
  Search_Job* job = job_.release();
  job->deleteLater();
  const std::exception_ptr error = job->Error();
  const bool typed = std::exchange(run_typed_, false);
  const bool superseded = std::exchange(run_superseded_, false);
  search::Found_Page& page = pages_.Current();
  // The last batch of a search the user started brought the arrays at
  // their final size when the page started empty (this finds nothing to do
  // then); a search started by typing keeps its slack, it is soon followed
  // by the next one.
  if (!typed) page.Trim_Slack();
  conditions_->Set_Running(false);
  title_->setText(typed ? title_before_run_ : conditions_->Title());
  Set_Tabs_Enabled(true);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    }
  }
  if (page.Count == 0) {
    if (!superseded)
      static_cast<Found_List_View*>(view_)->Set_Empty_Text(To_Q(context_.Text("msg_Nothing_Found")));
  } else {
    go_to_->setEnabled(true);
  }
  damage_->setVisible(!engine_.Report().damaged.empty());
  damage_->setText(Damage_Text());
  // A search started by typing leaves the focus in the name box.
  if (!typed) view_->setFocus();
  if (page.Count > 0 && !superseded) Select_Row(0);
  Update_Labels();
  Q_EMIT Run_Finished();
  Q_EMIT State_Changed();
  // What waited for this search to leave the worker.
  const Next_Run next = std::exchange(next_run_, Next_Run::None);
  if (next == Next_Run::Explicit) {
    Start_Run(false);
  } else if (next == Next_Run::Typed) {
    Typing_Paused();
  } else if (superseded && conditions_->Simple_Mode() &&
             Name_Bytes(*conditions_) < kTyping_Min_Bytes) {
    Clear_Results();
  }
}

// ---- Pages ----

void Search_Panel::Add_Page() {
  if (Running() || Ordering()) return;
  const std::string caption = pages_.Add_Found_Page();
  syncing_tabs_ = true;
  const int index = tabs_->addTab(To_Q(caption));
  tabs_->setCurrentIndex(index);
  syncing_tabs_ = false;
  tabs_->show();
  Show_Page();
}

void Search_Panel::Close_Page() {
  if (Running() || Ordering() || !pages_.Current().Used) return;
  const int index = tabs_->currentIndex();
  model_->Begin_Reset();
  const std::string caption = pages_.Current().Caption;
  const bool closed = pages_.Close_Found_Page(*context_.prompter, *context_.messages);
  model_->End_Reset();
  if (!closed) return;
  duplicates_.erase(caption);
  syncing_tabs_ = true;
  tabs_->removeTab(index);
  // The page the core made current is the tab of its caption.
  for (int i = 0; i < tabs_->count(); ++i) {
    if (From_Q(tabs_->tabText(i)) == pages_.Current().Caption) tabs_->setCurrentIndex(i);
  }
  syncing_tabs_ = false;
  tabs_->setVisible(tabs_->count() > 0);
  Show_Page();
}

void Search_Panel::Show_Page() {
  model_->Set_Page(&pages_.Current());
  Show_Page_Bands();
  static_cast<Found_List_View*>(view_)->Set_Empty_Text({});
  go_to_->setEnabled(pages_.Current().Count > 0 && !Running());
  Update_Sort_Indicator();
  Update_Labels();
  Q_EMIT State_Changed();
}

void Search_Panel::Set_Tabs_Enabled(bool enabled) {
  tabs_->setEnabled(enabled);
}

// ---- Results ----

std::vector<std::int32_t> Search_Panel::Selected_Rows() const {
  // From the selection's ranges: asking the selection model for its rows
  // makes an index per selected cell, far too slow for a million rows.
  std::vector<std::pair<int, int>> ranges;
  for (const QItemSelectionRange& r : view_->selectionModel()->selection()) {
    if (r.isValid()) ranges.emplace_back(r.top(), r.bottom());
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::int32_t> rows;
  int next = 0;  // the first row not yet taken
  for (const auto& [top, bottom] : ranges) {
    for (int row = std::max(top, next); row <= bottom; ++row) rows.push_back(row);
    next = std::max(next, bottom + 1);
  }
  return rows;
}

int Search_Panel::Focused_Row() const {
  const QModelIndex current = view_->currentIndex();
  return current.isValid() && current.row() < model_->Rows() ? current.row() : -1;
}

void Search_Panel::Select_Row(int row) {
  if (row < 0 || row >= model_->Rows()) return;
  const QModelIndex at = model_->index(row, 0);
  view_->selectionModel()->setCurrentIndex(
      at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  view_->scrollTo(at);
}

bool Search_Panel::Sort_By(int column) {
  if (Running() || Ordering()) return false;
  search::Found_Page& page = pages_.Current();
  const int focused = Focused_Row();
  const std::int32_t focused_item =
      focused >= 0 ? page.Sorted[static_cast<std::size_t>(focused)] : -1;
  const std::optional<search::Sort_Choice> choice =
      search::Choose_Sort(page, column, *context_.prompter, *context_.messages);
  if (!choice) return false;
  if (page.Count > threaded_order_above_) {
    auto order = std::make_unique<Order>();
    order->page = &page;
    order->sort = choice;
    order->keys = model_->Worker_Keys();
    order->focused_item = focused_item;
    Start_Order(std::move(order));
    return true;
  }
  model_->Begin_Reorder();
  page.Sort_Column = choice->column;
  page.Sort_Direction = choice->direction;
  search::Sort_Found(page, model_->Keys()(column), page.Sort_Direction);
  model_->End_Reorder();
  Update_Sort_Indicator();
  view_->clearSelection();
  if (focused_item >= 0) Select_Row(model_->Display_Row_Of_Item(focused_item));
  return true;
}

void Search_Panel::Start_Order(std::unique_ptr<Order> order) {
  // The arrays the last crop gave up are gone before the next one starts.
  if (disposer_.joinable()) disposer_.join();
  Order* const o = order.get();
  o->worker = std::make_unique<Worker>([o](Progress& progress) {
    if (o->sort) {
      o->sorted = search::Sorted_Order(*o->page, o->keys(o->sort->column), o->sort->direction);
    } else {
      o->removal = search::Plan_Removal(*o->page, o->kind, o->rows, o->keys, progress);
    }
  });
  if (o->kind == search::kCrop_Same) {
    // Shown, not modal: the list can be looked at meanwhile.
    o->dialog = std::make_unique<QProgressDialog>(
        To_Q(context_.Text("cap_Searching_Duplicates")), QString(), 0, 0, this);
    o->dialog->setWindowTitle(To_Q(context_.Text("cap_Searching_Duplicates")));
    o->dialog->setWindowModality(Qt::NonModal);
    o->dialog->setMinimumDuration(300);
    QProgressDialog* dialog = o->dialog.get();
    connect(&o->worker->progress(), &Worker_Progress::Started, dialog,
            [o, dialog](bool, qint64 expected) {
              o->expected = expected;
              dialog->setRange(0, expected > 0 ? 1000 : 0);
            });
    connect(&o->worker->progress(), &Worker_Progress::Stepped, dialog, [o, dialog](qint64 total) {
      if (o->expected > 0)
        dialog->setValue(static_cast<int>(std::min<qint64>(1000, total * 1000 / o->expected)));
    });
  }
  connect(o->worker.get(), &Worker::Done, this, &Search_Panel::Order_Done);
  order_ = std::move(order);
  Set_Tabs_Enabled(false);
  Q_EMIT State_Changed();
  o->worker->Start();
}

void Search_Panel::Order_Done() {
  std::unique_ptr<Order> order = std::move(order_);
  order->worker->Wait();
  if (order->dialog) order->dialog->hide();
  Set_Tabs_Enabled(true);
  search::Found_Page& page = *order->page;
  if (const std::exception_ptr error = order->worker->Error()) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    }
  } else if (order->sort) {
    model_->Begin_Reorder();
    page.Sort_Column = order->sort->column;
    page.Sort_Direction = order->sort->direction;
    page.Sorted = std::move(order->sorted);
    model_->End_Reorder();
    Update_Sort_Indicator();
    view_->clearSelection();
    if (order->focused_item >= 0) Select_Row(model_->Display_Row_Of_Item(order->focused_item));
  } else if (order->removal.kept) {
    // The new contents swapped in; the old ones (a million rows take a
    // while to free) go on a thread of their own.
    model_->Begin_Reset();
    auto old = std::make_shared<search::Found_Page>(std::move(page));
    page = std::move(*order->removal.kept);
    model_->End_Reset();
    disposer_ = std::thread([old = std::move(old)]() mutable { old.reset(); });
    Update_Sort_Indicator();
    if (order->removal.select) Select_Row(*order->removal.select);
    go_to_->setEnabled(page.Count > 0);
    Update_Labels();
  }
  Q_EMIT State_Changed();
  Q_EMIT Order_Finished();
  // What waited for the page.
  if (std::exchange(clear_after_order_, false)) Clear_Results();
  const Next_Run next = std::exchange(next_run_, Next_Run::None);
  if (next == Next_Run::Explicit) {
    Start_Run(false);
  } else if (next == Next_Run::Typed) {
    Typing_Paused();
  }
}

void Search_Panel::Update_Sort_Indicator() {
  const search::Found_Page& page = pages_.Current();
  QHeaderView* header = view_->horizontalHeader();
  if (page.Sort_Column < 0) {
    header->setSortIndicatorShown(false);
    return;
  }
  header->setSortIndicatorShown(true);
  header->setSortIndicator(page.Sort_Column,
                           page.Sort_Direction == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void Search_Panel::Remove(int kind) {
  if (Running() || Ordering()) return;
  search::Found_Page& page = pages_.Current();
  if (page.Count == 0) return;
  const std::vector<std::int32_t> rows = Selected_Rows();
  if (page.Count > threaded_order_above_) {
    auto order = std::make_unique<Order>();
    order->page = &page;
    order->kind = kind;
    order->rows = rows;
    order->keys = model_->Worker_Keys();
    Start_Order(std::move(order));
    return;
  }
  std::optional<std::int32_t> select;
  model_->Begin_Reset();
  try {
    if (kind == search::kCrop_Same) {
      Progress_Dialog dialog(To_Q(context_.Text("cap_Searching_Duplicates")), this);
      dialog.Run([&](Progress& progress) {
        select = search::Remove_Found(page, kind, rows, model_->Keys(), progress);
      });
    } else {
      Silent_Progress progress;
      select = search::Remove_Found(page, kind, rows, model_->Keys(), progress);
    }
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
  }
  model_->End_Reset();
  Update_Sort_Indicator();
  if (select) Select_Row(*select);
  go_to_->setEnabled(page.Count > 0);
  Update_Labels();
  Q_EMIT State_Changed();
}

bool Search_Panel::Go_To() {
  if (Running() || context_.cache == nullptr) return false;
  const int row = Focused_Row();
  const auto target = search::Go_To_Found(
      pages_.Current(), row >= 0 ? std::optional<std::int32_t>(row) : std::nullopt, *context_.cache,
      *context_.prompter, *context_.messages);
  if (!target) return false;
  Q_EMIT Go_To_Requested(target->path, target->name);
  return true;
}

std::optional<search::Locate_Item> Search_Panel::Focused_Item() const {
  const int row = Focused_Row();
  if (row < 0) return std::nullopt;
  const search::Found_Page& page = const_cast<Search_Panel*>(this)->pages_.Current();
  return search::Locate_Item_Of_Result(page.Found_Item(row));
}

QString Search_Panel::Count_Text() const {
  return To_Q(settings::Format_Text(
      context_.Text("cap_Found_Count"),
      {std::to_string(const_cast<Search_Panel*>(this)->pages_.Current().Count)}));
}

QString Search_Panel::Selection_Text() const {
  const search::Selection_Summary s = search::Summarise_Selection(
      const_cast<Search_Panel*>(this)->pages_.Current(), Selected_Rows());
  return To_Q(settings::Format_Text(
      context_.Text("cap_Selected_Count"),
      {std::to_string(s.count), context_.messages->Size_To_KB_Str(s.total_size)}));
}

QString Search_Panel::Damage_Text() const {
  const search::Search_Report& report = engine_.Report();
  return Search_Text(*context_.messages, kSection, "Damaged_Listings",
                     "%1 disk(s) could not be searched in full: details")
      .arg(report.damaged.size());
}

void Search_Panel::Update_Labels() {
  count_->setText(Count_Text());
  selected_->setText(Selection_Text());
}

void Search_Panel::Show_Context_Menu(const QPoint& pos) {
  if (context_menu) context_menu(view_->viewport()->mapToGlobal(pos));
}

// ---- Duplicates ----

bool Search_Panel::Is_Duplicates_Page() {
  return duplicates_.count(pages_.Current().Caption) > 0;
}

void Search_Panel::Show_Page_Bands() {
  const auto found = duplicates_.find(pages_.Current().Caption);
  if (found == duplicates_.end()) {
    model_->Set_Bands({});
    if (!Running()) title_->setText(conditions_->Title());
    return;
  }
  const auto* groups = &found->second.groups;
  model_->Set_Bands(
      [groups](const search::Found_Row& r) {
        const auto g = groups->find(Duplicate_Key_Of(r.Disk_ID, r.ID));
        return g == groups->end() ? -1 : g->second;
      },
      Duplicates_Text(*context_.messages, "Group_Hint", "Copy group %1"));
  title_->setText(found->second.title);
}

bool Search_Panel::Find_Duplicates() {
  if (Running() || Ordering() || context_.dm == nullptr) return false;
  Duplicates_Dialog dialog(context_, duplicate_options_, duplicate_size_unit_,
                           conditions_->Read_State().scope, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  duplicate_options_ = dialog.Options();
  duplicate_size_unit_ = dialog.Size_Unit();
  return Show_Duplicates(duplicate_options_);
}

bool Search_Panel::Show_Duplicates(const compare::Duplicate_Options& options) {
  if (Running() || Ordering() || context_.dm == nullptr || context_.cache == nullptr) return false;
  const settings::Message_Catalogue& m = *context_.messages;
  compare::Duplicates_Result result;
  search::Found_Page rows;
  Duplicates_Page info;
  try {
    Progress_Dialog progress(Duplicates_Text(m, "Progress_Caption", "Looking for copies..."),
                             this);
    progress.Run([&](Progress& p) {
      catalogue::TDM& dm = *context_.dm;
      catalogue::Listing_Cache& cache = *context_.cache;
      result = compare::Find_Duplicates(dm, cache, options, p);
      std::vector<std::int32_t> group_of;
      rows = compare::Duplicate_Rows(dm, cache, result, &group_of);
      for (std::size_t i = 0; i < rows.Items.size(); ++i) {
        const search::Found_Row& r = rows.Items[i];
        info.groups[Duplicate_Key_Of(r.Disk_ID, r.ID)] = group_of[i];
      }
    });
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return false;
  }

  std::int64_t files = 0;
  for (const compare::Duplicate_Group& g : result.groups)
    files += static_cast<std::int64_t>(g.files.size());
  info.title = Duplicates_Text(m, "Title", "Duplicates (%1): %2 groups, %3 files; %4 held more "
                                           "than once")
                   .arg(Duplicate_Key_Text(m, options.by),
                        To_Q(settings::Int64_To_Grouped_Str(
                            static_cast<std::int64_t>(result.groups.size()),
                            m.Units().thousands_separator)),
                        To_Q(settings::Int64_To_Grouped_Str(files, m.Units().thousands_separator)),
                        To_Q(m.Size_To_Str(result.wasted_bytes)));
  if (!result.complete)
    info.title = Duplicates_Text(m, "Stopped", "Stopped; so far:") + QLatin1Char(' ') + info.title;

  // A page of its own, unless the current one holds nothing.
  if (!pages_.Any_Used() || pages_.Current().Count > 0) Add_Page();
  search::Found_Page& page = pages_.Current();
  model_->Begin_Reset();
  page.Clear();
  page.Sort_Column = -1;
  page.Sort_Direction = -1;
  page.Append(std::move(rows));
  model_->End_Reset();
  duplicates_[page.Caption] = std::move(info);
  model_->Set_Group_Paths(Read_Group_Paths(*context_.dm));
  Show_Page();
  if (page.Count == 0) {
    static_cast<Found_List_View*>(view_)->Set_Empty_Text(
        Duplicates_Text(m, "None", "No file is stored more than once."));
  } else {
    view_->setFocus();
    Select_Row(0);
  }
  if (!result.damaged.empty()) {
    std::string text = From_Q(Duplicates_Text(
        m, "Damaged", "These disks could not be read and were left out:"));
    for (const compare::Duplicate_Damage& d : result.damaged)
      text += "\n" + context_.dm->Get_Disk_Name(d.disk_id) + ": " + d.error;
    context_.prompter->Show_Warning({"duplicates_damaged", context_.Text("cap_Warning"), text, true});
  }
  Update_Labels();
  Q_EMIT State_Changed();
  return true;
}

// ---- The panel as a whole ----

void Search_Panel::Set_Simple_Mode(bool simple) {
  conditions_->Set_Simple_Mode(simple);
  if (!simple) {
    typing_timer_->stop();
    if (next_run_ == Next_Run::Typed) next_run_ = Next_Run::None;
  }
}

void Search_Panel::Set_Scope(const search::TSelected& scope) {
  conditions_->Set_Scope(scope);
}

bool Search_Panel::Save_Query(const std::string& path) {
  return search::Save_Query(path, conditions_->Read_State(), context_.messages->Dates().short_date,
                            platform::Real_File_System(), *context_.prompter, *context_.messages);
}

bool Search_Panel::Load_Query(const std::string& path) {
  if (Running()) return false;
  search::Search_Panel_State state = conditions_->Read_State();
  if (!search::Load_Query(path, state, conditions_->Panel_Settings(),
                          Ordinal_Of_Stamp(context_.clock->Now()),
                          context_.messages->Dates().short_date, platform::Real_File_System())) {
    return false;
  }
  conditions_->Write_State(state);
  return true;
}

void Search_Panel::Prefill(const search::Locate_Item& item) {
  if (Running()) return;
  search::Search_Panel_State state = conditions_->Read_State();
  search::Prefill_Search(state, item, conditions_->Panel_Settings(),
                         Ordinal_Of_Stamp(context_.clock->Now()),
                         context_.Text("cap_Search_By_All_Groups"));
  conditions_->Write_State(state);
  conditions_->Name_Box()->setFocus();
}

void Search_Panel::Load_Histories() {
  conditions_->Set_Histories(context_.settings->Load_History_Lists());
}

void Search_Panel::Store_Histories() {
  try {
    context_.settings->Save_History_Lists(conditions_->Histories());
    context_.settings->Set_Bool(Key::Search_Query, conditions_->Read_State().file_name_query);
  } catch (const std::exception& e) {
    // A settings file that cannot be written costs the histories only.
    std::fprintf(stderr, "tessary: search histories not saved: %s\n", e.what());
  }
}

void Search_Panel::Apply_Columns() {
  model_->Set_Columns(Result_List_Columns(context_));
  const auto& columns = model_->Columns();
  for (std::size_t c = 0; c < columns.size(); ++c)
    view_->setColumnWidth(static_cast<int>(c), columns[c].width);
  Update_Sort_Indicator();
}

columns::Column_Set Search_Panel::Column_Set_With_Widths() const {
  std::vector<columns::List_Column> columns = model_->Columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    columns[c].width =
        std::max(columns::kMin_Column_Width, view_->columnWidth(static_cast<int>(c)));
  }
  return columns::Column_Set_Of(columns);
}

}  // namespace tessary::gui
