#include "helper/transaction.h"

#include "helper/database.h"

Transaction::Transaction(Database& db)
    : begin_statement(db, "BEGIN TRANSACTION"),
      commit_statement(db, "COMMIT TRANSACTION"),
      rollback_statement(db, "ROLLBACK TRANSACTION")
{
}

Transaction::~Transaction()
{
    if (active)
        rollback();
}

VexoSrv::ResultPair Transaction::begin()
{
    if (!begin_statement.Exec(ExecMode::Reset))
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, "Unable to begin transaction.");
    active = true;
    return VexoSrv::ResultPair();
}

VexoSrv::ResultPair Transaction::commit() { return finish(commit_statement, "Unable to commit transaction."); }

VexoSrv::ResultPair Transaction::rollback() { return finish(rollback_statement, "Unable to rollback transaction."); }

VexoSrv::ResultPair Transaction::commit_or_rollback(const VexoSrv::ResultPair& outcome)
{
    return outcome == VexoSrv::ErrorValue::SUCCESS ? commit() : rollback();
}

VexoSrv::ResultPair Transaction::finish(Query& statement, const char* failure)
{
    if (!active)
        return VexoSrv::ResultPair();
    if (!statement.Exec(ExecMode::Reset))
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::DATABASE, failure);
    active = false;
    return VexoSrv::ResultPair();
}
