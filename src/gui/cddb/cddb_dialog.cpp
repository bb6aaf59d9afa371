// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/cddb/cddb_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/extensions/http_client.h"
#include "gui/support/form_text.h"
#include "gui/support/help.h"
#include "gui/support/qt_text.h"
#include "gui/support/worker.h"

namespace tessary::gui {

namespace {

// Drives a CDDB lookup from query to stored entry. After Open_Disk has made the lookup, Find and
// Select get a URL from it, Fetch loads that URL on a worker, and Fetched hands the page back to
// the lookup. Fetched may call Fetch again, to repeat the query or to load an entry. The worker
// and the dialog share page_text_, error_ and stop_request_, so a new request starts only after
// the last worker has ended. Update_Controls derives the buttons from the lookup's state and must
// follow each change of it.
constexpr int kHelp_Cddb = 2200;

// A status line of the dialog in the user's language.
QString Status_Text(const Gui_Context& context, const char* key, const char* english) {
  return Form_Text(*context.messages, "Plugins_CDDB", key, english);
}

}  // namespace

// Only builds and connects the widgets. Until Open_Disk has made a lookup, Find, Select and accept
// return without doing anything.
Cddb_Dialog::Cddb_Dialog(Gui_Context& context, QWidget* parent)
    : Base_Form(context, QStringLiteral("Plugins_CDDB"), parent) {
  setWindowTitle(QStringLiteral("Extract CDDB info"));
  setMinimumSize(620, 560);
  // Hands the widget back with its own type, so that it can be created, named and stored in one
  // expression.
  auto named = [](auto* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
  };
  auto* layout = new QVBoxLayout(this);

  auto* plugin_row = new QHBoxLayout;
  plugin_row->addWidget(named(new QLabel(QStringLiteral("Installed CDDB plugins"), this), "Plugins_L"));
  plugins_ = named(new QComboBox(this), "Plugins_CB");
  plugins_->setEnabled(false);  // no plug-ins for CDDB exist yet
  plugin_row->addWidget(plugins_, 1);
  run_ = named(new QPushButton(QStringLiteral("Run"), this), "Run_B");
  run_->setEnabled(false);
  plugin_row->addWidget(run_);
  layout->addLayout(plugin_row);

  auto* step_row = new QHBoxLayout;
  find_ = named(new QPushButton(QStringLiteral("1) Find"), this), "Connect_B");
  select_ = named(new QPushButton(QStringLiteral("2) Select"), this), "Select_B");
  step_row->addWidget(find_);
  step_row->addWidget(select_);
  status_ = named(new QLabel(this), "Status_L");
  status_->setWordWrap(true);
  step_row->addWidget(status_, 1);
  layout->addLayout(step_row);

  matches_ = named(new QTreeWidget(this), "Var_ListView");
  matches_->setRootIsDecorated(false);
  matches_->setHeaderLabels({QStringLiteral("Genre"), QStringLiteral("Disk_ID"),
                             QStringLiteral("Artist / Title")});
  matches_->header()->setStretchLastSection(true);
  layout->addWidget(matches_, 1);

  // What the server answered, as text (the page the request loaded).
  browser_ = named(new QWidget(this), "Browser_P");
  auto* browser_layout = new QVBoxLayout(browser_);
  browser_layout->setContentsMargins(0, 0, 0, 0);
  address_ = named(new QLineEdit(browser_), "FREEDB_URL_E");
  address_->setReadOnly(true);
  browser_layout->addWidget(address_);
  page_ = named(new QPlainTextEdit(browser_), "Browser_M");
  page_->setReadOnly(true);
  page_->setMaximumHeight(90);
  browser_layout->addWidget(page_);
  layout->addWidget(browser_);

  auto* form = new QFormLayout;
  name_ = named(new QLineEdit(this), "Disk_Name_E");
  description_ = named(new QPlainTextEdit(this), "Disk_Descr_M");
  description_->setMaximumHeight(70);
  tracks_ = named(new QPlainTextEdit(this), "Track_List_M");
  form->addRow(named(new QLabel(QStringLiteral("Disk name"), this), "Disk_Name_L"), name_);
  form->addRow(named(new QLabel(QStringLiteral("Disk description"), this), "Disk_Descr_L"),
               description_);
  form->addRow(named(new QLabel(QStringLiteral("Track list"), this), "Track_List_L"), tracks_);
  layout->addLayout(form, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = named(new QPushButton(QStringLiteral("Ok"), this), "Ok_B");
  cancel_ = named(new QPushButton(QStringLiteral("Cancel"), this), "Cancel_B");
  help_ = named(new QPushButton(QStringLiteral("Help"), this), "Help_B");
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addWidget(help_);
  layout->addLayout(buttons);

  connect(find_, &QPushButton::clicked, this, &Cddb_Dialog::Find);
  connect(select_, &QPushButton::clicked, this, &Cddb_Dialog::Select);
  connect(matches_, &QTreeWidget::itemDoubleClicked, this, [this] { Select(); });
  // Whether "2) Select" is enabled depends on there being a current row, so a change of row sets
  // the buttons again.
  connect(matches_, &QTreeWidget::currentItemChanged, this, [this] { Update_Controls(); });
  connect(ok_, &QPushButton::clicked, this, &Cddb_Dialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &Cddb_Dialog::reject);
  connect(help_, &QPushButton::clicked, this, [this] {
    Open_Url(Help_Url(To_Q(context_.program_folder), kHelp_Cddb));
  });
}

// The worker writes to page_text_ and error_, which are declared after worker_ and would therefore
// be destroyed before it. Ending the worker here, while all members still exist, prevents that.
// The flag is raised first, or the wait could last as long as the request's time limit.
Cddb_Dialog::~Cddb_Dialog() {
  stop_request_.store(true);
  worker_.reset();  // waits for the request, which the flag ends
}

bool Cddb_Dialog::Request_Running() const { return worker_ && worker_->Running(); }

void Cddb_Dialog::Open_Disk(std::int32_t disk_id) {
  disk_id_ = disk_id;
  new_name_.clear();
  matches_->clear();
  page_->clear();
  address_->clear();
  name_->clear();
  description_->clear();
  tracks_->clear();
  // Without a database or cache there is no lookup, which Update_Controls treats as the Closed
  // state: the list and the page box are hidden and only the status line speaks.
  if (context_.dm == nullptr || context_.cache == nullptr) {
    lookup_.reset();
    status_->setText(Status_Text(context_, "No_Disk_Text", "Please, select a disk first!"));
    Update_Controls();
    return;
  }
  extensions::Cddb_Settings settings =
      extensions::Cddb_Settings_Of(*context_.settings);
  // A new lookup for each disk, so no state, matches or entry of the disk shown before are carried
  // over.
  lookup_ = std::make_unique<extensions::Cddb_Lookup>(*context_.dm, *context_.cache, settings);
  lookup_->Open(disk_id, *context_.messages);
  status_->setText(To_Q(lookup_->Status()));
  Update_Controls();
}

void Cddb_Dialog::Update_Controls() {
  using State = extensions::Cddb_Lookup::State;
  const State state = lookup_ ? lookup_->Current_State() : State::Closed;
  const bool busy = Request_Running();
  // A new search is possible from each of these states, so the user can ask again after matches or
  // an entry have arrived.
  find_->setEnabled(!busy && (state == State::Ready || state == State::Matches_Listed ||
                              state == State::Entry_Shown));
  select_->setEnabled(!busy && matches_->currentItem() != nullptr &&
                      (state == State::Matches_Listed || state == State::Entry_Shown));
  // Ok writes to the catalogue, so besides a finished entry it needs a context that can be written
  // to.
  ok_->setEnabled(!busy && lookup_ && lookup_->Ok_Enabled() && context_.Writable());
  // While there is something to say about the disk, there is nothing to list.
  const bool closed = state == State::Closed;
  matches_->setVisible(!closed);
  browser_->setVisible(!closed);
}

void Cddb_Dialog::Find() {
  if (!lookup_ || Request_Running()) return;
  matches_->clear();
  const auto url = lookup_->Find();
  if (!url) return;
  Fetch(*url, Request::Query);
}

void Cddb_Dialog::Select() {
  if (!lookup_ || Request_Running()) return;
  // The row number serves as the index into the lookup's matches, because Show_Matches adds them
  // in that order. With no current row the result is -1.
  const int index = matches_->indexOfTopLevelItem(matches_->currentItem());
  if (index < 0) return;
  const auto url = lookup_->Select(static_cast<std::size_t>(index));
  if (!url) {
    status_->setText(Status_Text(context_, "Bad_Entry_Text", "The server named an entry that cannot be asked for"));
    return;
  }
  Fetch(*url, Request::Entry);
}

// Starts one request and returns at once; the work goes on in Fetched when the worker reports
// Done. The flag and both result strings are reset before the new worker starts, so that it is not
// stopped by an old cancel and Fetched finds no old error.
void Cddb_Dialog::Fetch(const std::string& url, Request kind) {
  // Fetched reads this to know whether the page is an answer to a query or an entry.
  request_ = kind;
  address_->setText(To_Q(url));
  status_->setText(Status_Text(context_, "Connecting_Text", "Connecting..."));
  stop_request_.store(false);
  page_text_.clear();
  error_.clear();
  if (worker_) {
    // The finished request's worker may be the one whose Done is being
    // handled: it goes once the event loop is back.
    worker_->Wait();
    // Ownership is given up here, since the assignment below would otherwise delete the old worker
    // at once, possibly inside its own signal.
    worker_.release()->deleteLater();
  }
  // The limit and the URL are copied into the worker's function: the caller's string may be gone
  // before the request ends, and the thread need not read the dialog's member.
  const long limit = time_limit_ms_;
  worker_ = std::make_unique<Worker>([this, url, limit](Progress&) {
    extensions::Curl_Http_Client http;
    http.timeout_ms = limit;
    // The client gets the address of the flag, not its value, so raising it in reject or the
    // destructor reaches a request already under way.
    http.cancel = &stop_request_;
    const extensions::Http_Result r = http.Get(url);
    if (r.ok) {
      page_text_ = r.body;
    } else {
      error_ = r.error;
    }
  });
  // Connected before Start, so that even a request that ends at once is reported. With the dialog
  // as receiver, Fetched runs in the dialog's thread.
  connect(worker_.get(), &Worker::Done, this, &Cddb_Dialog::Fetched);
  worker_->Start();
  // Comes after Start because the buttons depend on Request_Running.
  Update_Controls();
}

QString Shown_Page_Text(const QString& page) {
  // A server's page can be anything: one line of 900 KB laid out and wrapped
  // in the box would hold the window for seconds. The box shows the start of
  // it, each line cut to a length a person reads; the whole page is what is
  // read for the matches and the entry.
  constexpr qsizetype kMost_Chars = 32 * 1024;
  constexpr qsizetype kMost_Line = 1000;
  QString shown;
  qsizetype from = 0;
  // The size is tested before a line, not within it: with 32,767 characters collected, one more
  // line is still added, up to 1,003 characters with its mark and line end.
  while (from < page.size() && shown.size() < kMost_Chars) {
    qsizetype end = page.indexOf(QLatin1Char('\n'), from);
    if (end < 0) end = page.size();
    const qsizetype length = end - from;
    shown += page.mid(from, std::min(length, kMost_Line));
    if (length > kMost_Line) shown += QStringLiteral(" …");
    shown += QLatin1Char('\n');
    // Steps over the line end. After a last line without one, this is page.size() + 1, which ends
    // the loop and also fails the test below.
    from = end + 1;
  }
  // Text is left only when the size limit ended the loop, so the closing mark means that whole
  // lines are missing.
  if (from < page.size()) shown += QStringLiteral("…\n");
  return shown;
}

void Cddb_Dialog::Fetched() {
  // Open_Disk may have dropped the lookup while the request was running; its page then has no
  // taker.
  if (!lookup_) return;
  // The worker fills page_text_ and error_ without a lock, so they may be read only once it has
  // ended.
  worker_->Wait();
  if (!error_.empty()) {
    lookup_->Request_Failed();
    status_->setText(To_Q(error_));
    Update_Controls();
    return;
  }
  page_->setPlainText(Shown_Page_Text(To_Q(extensions::Cddb_Text_Of_Page(page_text_))));
  if (request_ == Request::Query) {
    // The URL returned can be for another query or for an entry; the lookup's state tells which.
    // Query_Sent means that the query is to be repeated.
    const auto entry_url = lookup_->Take_Query_Page(page_text_);
    // A server that refused the protocol level is asked again at the one
    // below.
    if (entry_url && lookup_->Current_State() == extensions::Cddb_Lookup::State::Query_Sent) {
      Fetch(*entry_url, Request::Query);
      return;
    }
    // The list is filled before the entry is asked for, so the matches can be seen while it loads.
    Show_Matches();
    if (lookup_->Matches().empty()) {
      status_->setText(Status_Text(context_, "No_Matches_Text", "No matches found"));
      Update_Controls();
      return;
    }
    status_->clear();
    if (entry_url) {
      Fetch(*entry_url, Request::Entry);
      return;
    }
  } else {
    // The three fields are replaced only by an entry that could be read; otherwise they keep what
    // they held.
    if (lookup_->Take_Entry_Page(page_text_)) {
      status_->clear();
      name_->setText(To_Q(lookup_->disk_name));
      description_->setPlainText(To_Q(lookup_->description));
      tracks_->setPlainText(To_Q(lookup_->track_list));
    } else {
      status_->setText(Status_Text(context_, "No_Entry_Text", "The server's page holds no CDDB entry"));
    }
  }
  Update_Controls();
}

void Cddb_Dialog::Show_Matches() {
  matches_->clear();
  for (const extensions::Cddb_Match& m : lookup_->Matches()) {
    auto* item = new QTreeWidgetItem(matches_);
    item->setText(0, To_Q(m.category));
    item->setText(1, To_Q(m.disc_id));
    item->setText(2, To_Q(m.title));
  }
  // Marks the match whose entry is wanted. Setting the current row also runs Update_Controls
  // through the list's signal.
  if (const auto selected = lookup_->Selected()) {
    matches_->setCurrentItem(matches_->topLevelItem(static_cast<int>(*selected)));
  }
}

void Cddb_Dialog::accept() {
  // Tested again here because accept can be called by other ways than the Ok button.
  if (!lookup_ || !lookup_->Ok_Enabled() || Request_Running()) return;
  // The user's edits go back into the lookup first, since Store takes no texts of its own.
  lookup_->disk_name = From_Q(name_->text());
  lookup_->description = From_Q(description_->toPlainText());
  lookup_->track_list = From_Q(tracks_->toPlainText());
  std::string error;
  try {
    // A refusal and an exception end alike: the error is shown and the dialog stays open with the
    // edits, so the user can try again or cancel.
    if (!lookup_->Store(error)) {
      context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), error, true});
      return;
    }
  } catch (const std::exception& e) {
    context_.prompter->Show_Error({"cap_Error", context_.Text("cap_Error"), e.what(), true});
    return;
  }
  // Set only after a successful Store, so New_Name stays empty for a disk whose entry was not
  // stored.
  new_name_ = lookup_->disk_name;
  Base_Form::accept();
}

void Cddb_Dialog::reject() {
  // Cancel stops a request under way; the worker ends at its next check.
  stop_request_.store(true);
  Base_Form::reject();
}

bool Lookup_Cddb(Gui_Context& context, std::int32_t disk_id, std::string& new_name,
                 QWidget* parent) {
  Cddb_Dialog dialog(context, parent);
  dialog.Open_Disk(disk_id);
  // On Cancel the caller's new_name is left untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  new_name = dialog.New_Name();
  return true;
}

}  // namespace tessary::gui
