// The geometry library's boot: the module table in order, the log classes
// it registers and releases, and the unwinding of a failed start-up.
#include "ge_revududuzu.h"
#include "ge_mesh_sampler.h"
#include "ge_rectangle_list.h"
#include "ge_vertex_semantics.h"
#include "kr_log.h"
#include "cp_builtin_expansions.h"
#include "cp_global_frame.h"
#include "cp_ast_context.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_maths.h"
#include "ge_coordinate_frame.h"
#include "qw_failing_alloc.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	const std::vector<std::string>	kClasses = {
		"Revududuzu|CoordinateFrame", "Revududuzu|Skeleton", "Revududuzu|Mesh", "Revududuzu|MeshDeformers",
		"Revududuzu|MeshResource", "Revududuzu|MeshKdTree", "Revududuzu|Shapes", "Revududuzu|Colliders",
		"Revududuzu|RectangleList" };

	// The log class index of a name, or kInvalidIndex.
	u32	FindClass(const std::string &name)
	{
		for (u32 i = 0; i < 4096; ++i)
		{
			const char	*n = CLog::LogClassName(i);
			if (n != nullptr && name == n)
				return i;
		}
		return kInvalidIndex;
	}

	void	ExpectStopped()
	{
		EXPECT_FALSE(CQWRevududuzu::IsStarted());
		for (const std::string &name : kClasses)
			EXPECT_EQ(FindClass(name), kInvalidIndex) << name;
		EXPECT_EQ(Revududuzu::MeshLogClass(), kInvalidIndex);
		EXPECT_EQ(VertexSemantics::UvStreamName(3), kInvalidIndex);
		EXPECT_EQ(SurfaceSampler::DispatchName(), nullptr);
	}
}

TEST(RevududuzuBoot, TableOrderAndLogClasses)
{
	CRevududuzuModule	*const *table = Revududuzu::Modules();
	CRevududuzuModule	*const	expected[] = {
		&Revududuzu::CoordinateFrameModule(), &Revududuzu::SkeletonModule(), &Revududuzu::MeshModule(),
		&Revududuzu::MeshDeformersModule(), &Revududuzu::MeshResourceModule(), &Revududuzu::MeshKdTreeModule(),
		&Revududuzu::ShapesModule(), &Revududuzu::CollidersModule(), &Revududuzu::RectangleListModule(), nullptr };
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(table[i], expected[i]) << i;

	ExpectStopped();
	ASSERT_TRUE(CQWRevududuzu::Startup(CQWRevududuzuBase::Config()));
	EXPECT_TRUE(CQWRevududuzu::IsStarted());
	// Registered in table order.
	u32	previous = 0;
	for (u32 i = 0; i < kClasses.size(); ++i)
	{
		const u32	index = FindClass(kClasses[i]);
		ASSERT_NE(index, kInvalidIndex) << kClasses[i];
		if (i != 0)
		{
			EXPECT_GT(index, previous) << kClasses[i];
		}
		previous = index;
	}
	EXPECT_NE(Revududuzu::RectangleListHandler(), nullptr);
	EXPECT_NE(VertexSemantics::UvStreamName(3), kInvalidIndex);
	EXPECT_NE(SurfaceSampler::DispatchName(), nullptr);
	EXPECT_TRUE(CQWRevududuzu::Shutdown());
	ExpectStopped();
	EXPECT_EQ(Revududuzu::RectangleListHandler(), nullptr);
}

// Every allocation of the boot fails in turn: each failed start-up leaves
// every module stopped, and the boot that finally succeeds is whole. The
// last allocation a boot makes is the rectangle-list handler, so the boot
// before the first success failed in the last module, after all the others
// had started.
TEST(RevududuzuBoot, FailedStartupUnwinds)
{
	bool	started = false;
	u32		failedBoots = 0;
	for (u32 n = 0; n < 4000 && !started; ++n)
	{
		{
			CScopedFailingAlloc	failing(n);
			started = CQWRevududuzu::Startup(CQWRevududuzuBase::Config());
			failedBoots += started ? 0 : 1;
		}
		if (!started)
			ExpectStopped();
	}
	ASSERT_TRUE(started);
	EXPECT_GT(failedBoots, 0u);
	EXPECT_NE(Revududuzu::RectangleListHandler(), nullptr);
	CQWRevududuzu::Shutdown();
	ExpectStopped();
}

// The compiler reads the global frame through the source the boot installs:
// "cross" swaps its arguments in a left-handed frame, the swizzle letters
// follow the frame's axes, and shutdown removes the source.
TEST(RevududuzuBoot, CompilerSeesTheGlobalFrame)
{
	Compiler::RegisterASTNodeClasses();
	ASSERT_TRUE(CQWRevududuzu::Startup(CQWRevududuzuBase::Config()));
	CCompilerASTContext	ctx;
	SCompilerFunctionDecl	decl;
	decl.Init();
	SCompilerASTSymbolDomains	domains;
	CCompilerASTNode	*a = CCompilerASTNodeSymbolName::Create(&ctx, SCompilerLocation(), CStringView("a"), false, nullptr);
	CCompilerASTNode	*b = CCompilerASTNodeSymbolName::Create(&ctx, SCompilerLocation(), CStringView("b"), false, nullptr);
	CCompilerASTNode	*args[] = { a, b };
	auto	firstOfCross = [&]()
	{
		CCompilerASTNode	*node = Compiler::ExpandCross(&ctx, SCompilerLocation(), &decl, CStringId(), nullptr, TMemoryView<CCompilerASTNode* const>(args, 2), domains);
		return node != nullptr ? node->Child(0) : nullptr;
	};

	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	EXPECT_EQ(firstOfCross(), a);
	EXPECT_EQ(Compiler::CurrentGlobalFrame().m_Axes[1], 2);
	// A user frame redefined left-handed (X right, Y up, Z forward).
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Forward);
	CCoordinateFrame::SetGlobalFrame(User_Frame_0);
	EXPECT_EQ(firstOfCross(), b);
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	EXPECT_EQ(firstOfCross(), a);
	EXPECT_EQ(Compiler::CurrentGlobalFrame().m_Axes[1], 3);
	CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
	EXPECT_EQ(firstOfCross(), b);

	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
	EXPECT_TRUE(CQWRevududuzu::Shutdown());
	EXPECT_EQ(Compiler::GlobalFrameSource(), nullptr);
	ctx.Clear();
	Compiler::ReleaseASTNodeClasses();
}
