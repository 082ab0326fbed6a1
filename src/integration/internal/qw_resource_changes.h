// QWResourceChanges: files that changed under the runtime's resource caches,
// read again. The runtime's handlers (meshes, atlases, vector fields, font
// metrics) hand every load of a path the resource they read first, for as
// long as anything holds it: a mesh baked anew by a re-import, or edited,
// reaches the particles only once its handler reads the file again into
// that resource, whose holders (shapes, samplers) are told.
//
// The files come from the plug-in's file system, which notes every file it
// changes (QWFileSystemController::TakeChangedFiles), and from Announce, for
// a file found changed otherwise (an effect's dependency whose bytes differ
// from those it was read with, edited outside Godot). Publish broadcasts
// each to the runtime's resource manager (CResourceManager::
// BroadcastResourceChanged): a handler that caches the file reads it again
// in place; one that does not ignores it.
//
// Publish changes what the update reads: it runs on Godot's main thread
// only, between frames (the scene's update, and an effect's load on that
// thread before it reads the effect, so that the effect gets what changed).
// Elsewhere it does nothing: the next frame publishes.
//
// A read in place exchanges a cached resource's contents under whoever reads
// them, and the handlers' locks guard only their maps. The update reads
// between publishes, but a load on a loader thread (ResourceLoader's
// threaded loads) builds an effect's shapes from the cached meshes whenever
// it runs. Such a load holds a CReading while it reads the caches: Publish
// waits until no load holds one, and no load starts reading while it
// publishes. So a load sees each resource whole, as it was or as read
// again, and what it built is told of every later read. On the main thread
// a CReading holds nothing: Publish runs there, never during a load there.
// No deadlock: a load takes its CReading holding no other lock of the
// plug-in's, and nothing a publish calls waits for a loader thread.
#pragma once

#include "kr_string.h"

namespace Flarewisp
{
	class QWFileSystemController;

	namespace QWResourceChanges
	{
		// A file (virtual, as an effect names it, or a "res://" path) to read
		// again; noted by the file system until the next Publish. Any thread.
		void	Announce(const CString &path);
		// Main thread: every noted file broadcast once to the runtime's
		// resource manager, once the loads reading the caches are done.
		void	Publish();

		// Off the main thread, while it lives: no Publish reads a cached
		// resource again. Not to be nested on one thread.
		class CReading : public CNonCopyable
		{
		public:
			CReading();
			~CReading();

		private:
			QWFileSystemController	*m_Held;		// whose lock it holds, if any
		};
	}
}
