// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/scanning/proposals.h"

#include <algorithm>

#include "core/platform/host_identity.h"
#include "core/scanning/add_disk_rules.h"
#include "core/scanning/templates.h"
#include "core/settings/messages.h"
#include "core/settings/paths.h"
#include "core/settings/settings.h"

namespace tessary::scanning {

// Turns one drive reading into the proposed name, description and code of a disk. A single set of
// template values is filled first; the name is then made from it, and the description and code are
// made over that name or the one the caller passes, so the order matters. The caller must set
// `in.reading`, which is dereferenced at once.
Proposals Make_Proposals(catalogue::TDM& dm, const settings::Settings& s,
                         const settings::Message_Catalogue& messages, const Proposal_Input& in) {
  using settings::Key;
  Proposals out;
  const Drive_Reading& r = *in.reading;

  Template_Values v;
  v.Label = r.volume.label;
  v.Used_Size = messages.Size_To_Str(r.space.total);
  // Without a positive ID in the reading, a counter of 41 gives 42; the counter itself is not
  // advanced here.
  v.Disk_ID = r.disk_id > 0 ? r.disk_id : dm.CD_Counter + 1;
  v.Adding_Mode = Adding_Mode_Text(messages, in.options, in.scheme_name);
  v.File_System = r.volume.file_system;
  v.Drive_Letter = in.device_name.empty() ? "-" : in.device_name;
  char sn[16];
  // Zero-padded to eight digits: 0x1A2B becomes "00001A2B".
  std::snprintf(sn, sizeof sn, "%08X", r.volume.serial);
  v.SN = sn;
  v.Group_Name = in.group_path;

  Template_Environment env(dm.clock(), platform::Real_Host_Identity(), messages);
  env.short_date_pattern = settings::Locale_Short_Date_Pattern().value_or("yyyy-mm-dd");
  env.language = messages.Current_Language().Language;
  env.template_file = New_Disk_Template_File(env.files, settings::User_Config_Folder(),
                                             messages.Program_Folder());

  // The name: the name template over the volume label, or the label itself.
  if (s.Get_Bool(Key::NDN_use_template)) {
    // A copy, so that the raw label stands in as Disk_Name for the name template alone.
    Template_Values name_values = v;
    name_values.Disk_Name = r.volume.label;
    out.name = Make_Disk_Text(name_values, s.Get_String(Key::NDN_Disk_name_template_0),
                              Description_Mode::Empty, env);
  } else {
    out.name = r.volume.label;
  }
  if (s.Get_Bool(Key::NDN_underscores_to_spaces)) std::replace(out.name.begin(), out.name.end(), '_', ' ');

  // A present but empty `disk_name` still wins over the proposal; `out.name` is unaffected either
  // way.
  v.Disk_Name = in.disk_name.value_or(out.name);
  out.description = Make_Disk_Text(v, "", Description_Mode_Of(s.Get_Int(Key::New_Disk_Description)), env);
  // With the setting off, the code stays empty.
  if (s.Get_Bool(Key::NDC_use_template)) {
    out.code = Make_Disk_Text(v, s.Get_String(Key::NDC_Disk_code_template_def), Description_Mode::Empty, env);
  }
  return out;
}

}  // namespace tessary::scanning
