// The geometry library's boot: its module table, started in order and
// stopped last first.
#include "ge_revududuzu.h"
#include "ge_coordinate_frame.h"

#include "cp_global_frame.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		// Run state of the library: both library helpers are handed it, Shutdown() tests it before
		// touching the compiler hook, and IsStarted() reports it.
		bool	g_Started = false;

		// What the script compiler reads of the global frame: its axes for the
		// swizzle letters and its handedness for "cross".
		void	GlobalFrameForCompiler(Compiler::SGlobalFrame &outFrame)
		{
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			// The mapping is signed and counts from 1: for the axes right, forward, up it reads
			// {1, 3, -2}, so up is z and backward is -y.
			const s32				*mapping = CCoordinateFrame::AxisMapping(frame);
			for (u32 i = 0; i < 3; ++i)
				outFrame.m_Axes[i] = mapping[i];
			// IsAxisPositive() returns the frame's handedness flag, not the sign of an axis.
			outFrame.m_RightHanded = CCoordinateFrame::IsAxisPositive(frame) != 0 ? 1 : 0;
		}

		CRevududuzuModule	*const *Table()
		{
			// The null entry ends the table, so a new module goes before it, at the place its
			// start order needs.
			static CRevududuzuModule	*const	modules[] =
			{
				&Revududuzu::CoordinateFrameModule(),
				&Revududuzu::SkeletonModule(),
				&Revududuzu::MeshModule(),
				&Revududuzu::MeshDeformersModule(),
				&Revududuzu::MeshResourceModule(),
				&Revududuzu::MeshKdTreeModule(),
				&Revududuzu::ShapesModule(),
				&Revududuzu::CollidersModule(),
				&Revududuzu::RectangleListModule(),
				nullptr,
			};
			return modules;
		}
	}

	CRevududuzuModule	*const *Revududuzu::Modules() { return Table(); }

	bool	CQWRevududuzu::Startup(const CQWRevududuzuBase::Config &config)
	{
		const bool	started = BootLibraryModules<CQWRevududuzuBase>(Table(), config, BuildStaticConfigFlags(), g_Started,
																 "Revududuzu HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
																 "FAILED BOOTING Revududuzu");
		if (started)
			Compiler::SetGlobalFrameSource(&GlobalFrameForCompiler);
		return started;
	}

	bool	CQWRevududuzu::Shutdown()
	{
		// A source that someone else installed after startup is left in place.
		if (g_Started && Compiler::GlobalFrameSource() == &GlobalFrameForCompiler)
			Compiler::SetGlobalFrameSource(nullptr);
		return ShutdownLibraryModules<CQWRevududuzuBase>(Table(), g_Started);
	}
	bool	CQWRevududuzu::IsStarted() { return g_Started; }
}
