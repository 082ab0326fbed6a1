#include "qw_resource_changes.h"

#include "core/qw_threads.h"
#include "internal/qw_file_system.h"

#include "kr_locks.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace
	{
		QWFileSystemController	*_Controller()
		{
			return QWFileSystemController::Of(File::DefaultFileSystem());
		}
	}

	// Without the plug-in's file system nothing publishes: a load holds nothing.
	QWResourceChanges::CReading::CReading()
	:	m_Held(QWMainThread::is_current() ? nullptr : _Controller())
	{
		if (m_Held != nullptr)
			m_Held->CacheReadsLock().LockRead();
	}

	QWResourceChanges::CReading::~CReading()
	{
		if (m_Held != nullptr)
			m_Held->CacheReadsLock().UnlockRead();
	}

	void	QWResourceChanges::Announce(const CString &path)
	{
		QWFileSystemController	*controller = _Controller();
		if (controller == nullptr || path.Empty())
			return;
		// By the file's Godot path, the form the file system notes its own
		// changes in: one file, one broadcast.
		const CString	physical = controller->PhysicalPath(path, Open_Read, nullptr);
		controller->NoteChanged(physical.Empty() ? path : physical);
	}

	void	QWResourceChanges::Publish()
	{
		QWFileSystemController	*controller = _Controller();
		CResourceManager		*manager = CResourceManager::Instance();
		if (controller == nullptr || manager == nullptr || !QWMainThread::is_current())
			return;
		TWriteLockScope<CRWLock>	alone(controller->CacheReadsLock());
		const TArray<CString>	changed = controller->TakeChangedFiles();
		for (const CString &path : changed)
			manager->BroadcastResourceChanged(path, 0);
	}
}
