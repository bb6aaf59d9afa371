#include "core/loans/loans.h"

#include "core/catalogue/dm.h"

namespace tessary::loans {

using catalogue::MemTable;

int Delete_Disk_Loans(catalogue::TDM& dm, std::int32_t disk_id) {
  MemTable& t = dm.Loans_T;
  if (!t.Active()) return 0;
  const int disk = t.Field_Index("CD_ID");
  int deleted = 0;
  t.First();
  while (!t.Eof()) {
    if (t.Int(disk, static_cast<std::size_t>(t.Current_Row())) == disk_id) {
      t.Delete();  // the next row becomes current
      ++deleted;
    } else {
      t.Next();
    }
  }
  if (deleted > 0) dm.Save_Loans();
  return deleted;
}

int Move_Disk_Loans(catalogue::TDM& dm, std::int32_t old_disk_id, std::int32_t new_disk_id) {
  MemTable& t = dm.Loans_T;
  if (!t.Active() || old_disk_id == new_disk_id) return 0;
  const int disk = t.Field_Index("CD_ID");
  int moved = 0;
  for (std::size_t r = 0; r < t.Row_Count(); ++r) {
    if (t.Int(disk, r) != old_disk_id) continue;
    t.Go_To_Row(r);
    t.Edit();
    t.Fields(disk).SetInteger(new_disk_id);
    t.Post();
    ++moved;
  }
  if (moved > 0) dm.Save_Loans();
  return moved;
}

}  // namespace tessary::loans
