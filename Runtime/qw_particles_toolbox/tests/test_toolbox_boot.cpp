// The toolbox start-up: its log class, the animation classes it registers
// and its shutdown.
#include <gtest/gtest.h>

#include "pt_particles_toolbox.h"
#include "ge_skeleton_animation.h"
#include "eu_engine_utils.h"
#include "hbo_module.h"
#include "kr_log.h"
#include "pt_skinning.h"

using namespace Flarewisp;

TEST(ParticlesToolbox, StartupRegistersItsLogClassAndTheAnimationClasses)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	ASSERT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
	ASSERT_TRUE(ParticlesToolbox::Startup());
	EXPECT_TRUE(ParticlesToolbox::Startup());				// already started
	EXPECT_TRUE(ParticlesToolbox::IsStarted());
	EXPECT_STREQ(CLog::LogClassName(ParticlesToolbox::LogClass()), "ParticlesToolbox");
	EXPECT_EQ(SkeletalAnimation::LogClass(), ParticlesToolbox::LogClass());
	EXPECT_NE(CSkeletonAnimationBone::m_Handler, nullptr);
	EXPECT_NE(CSkeletonAnimation::m_Handler, nullptr);

	EXPECT_TRUE(ParticlesToolbox::Shutdown());
	EXPECT_FALSE(ParticlesToolbox::IsStarted());
	EXPECT_EQ(CSkeletonAnimation::m_Handler, nullptr);
	EXPECT_EQ(CSkeletonAnimationBone::m_Handler, nullptr);
	EXPECT_EQ(SkeletalAnimation::LogClass(), CLog::kClassUnknown);
	EngineUtils::Shutdown();
	BaseObject::Shutdown();

	// Without the base objects the toolbox still starts: the skinning runs.
	ASSERT_TRUE(ParticlesToolbox::Startup());
	EXPECT_EQ(CSkeletonAnimation::m_Handler, nullptr);
	EXPECT_NE(CSkinningHelper::s_Skinners[0], nullptr);
	ParticlesToolbox::Shutdown();
}
