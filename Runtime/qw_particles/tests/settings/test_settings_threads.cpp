// A project's constants registered again and again on one thread while
// others compile against them: readers see a whole list each time (the
// registration and the reads take the constants' lock), and the shared
// script symbols are rebuilt after each invalidation without a race.
#include "settings_test_support.h"
#include "ps_global_constants.h"
#include "ps_particles_internals.h"
#include "ps_scripts_constants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace QwSettingsTest;

TEST(SettingsThreads, RegistrationWhileCompilesRead)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/threads.qwproj");
	const TRefPtr<CProjectSettingsConstants>	section = HBO::CContext::NewObject<CProjectSettingsConstants>(file.Get());
	HBO::TFieldArray<HBO::PLinkValue>	links;
	for (u32 i = 0; i < 8; ++i)
	{
		const TRefPtr<CProjectSettingsConstantItem>	item = HBO::CContext::NewObject<CProjectSettingsConstantItem>(file.Get());
		item->m_Name = CString(i == 0 ? "build.tags.qwthreads" : ("physics.surfaceTypes.S" + std::to_string(i)).c_str());
		item->m_Value = 12;
		links.PushBack(HBO::PLinkValue(item.Get()));
	}
	ASSERT_TRUE(section->SetField(CProjectSettingsConstants::FindFieldIndex("Constants"), &links));

	constexpr u32		kReaders = 4;
	constexpr u32		kRounds = 60;
	std::atomic<bool>	done{ false };
	std::atomic<u32>	badMasks{ 0 };
	std::atomic<u32>	nullSymbols{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kReaders; ++t)
	{
		threads.emplace_back([&]
		{
			const CString	tag("qwthreads");
			while (!done.load())
			{
				if (ParticleScript::CurrentBuildTagMask(TMemoryView<const CString>(&tag, 1)) != (1u << 12))
					badMasks.fetch_add(1);
				if (CParticlesInternals::AcquireSharedSymbols() == nullptr)
					nullSymbols.fetch_add(1);
				else
					CParticlesInternals::ReleaseSharedSymbols();
			}
		});
	}
	const u32	builds = CParticlesInternals::_SharedSymbolsBuildCount();
	for (u32 r = 0; r < kRounds; ++r)
		section->RegisterGlobalConstants();
	done.store(true);
	for (std::thread &thread : threads)
		thread.join();
	EXPECT_EQ(badMasks.load(), 0u);
	EXPECT_EQ(nullSymbols.load(), 0u);
	EXPECT_GE(CParticlesInternals::_SharedSymbolsBuildCount(), builds);
	EXPECT_EQ(GlobalConstants::SurfaceTypes().Count(), 7u);
	// The last invalidation is seen by the next acquire.
	const u32	before = CParticlesInternals::_SharedSymbolsBuildCount();
	ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
	CParticlesInternals::ReleaseSharedSymbols();
	section->RegisterGlobalConstants();
	ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
	CParticlesInternals::ReleaseSharedSymbols();
	EXPECT_GE(CParticlesInternals::_SharedSymbolsBuildCount(), before + 1);
}
