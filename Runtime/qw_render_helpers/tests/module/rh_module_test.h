// What the module, name, task and cache tests share: start-up configurations
// and the library started for one scope.
#pragma once

#include "rh_render_helpers.h"
#include "rh_renderer_property_names.h"
#include "rh_task_pools.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

namespace RhTest
{
	using namespace Flarewisp;

	inline CQWRenderHelpersBase::Config	FeatureConfig(bool featureNames)
	{
		CQWRenderHelpersBase::Config	config;
		config.m_RegisterRendererFeatureNames = featureNames;
		return config;
	}

	// The library started for a scope; m_Ok tells whether it started.
	class CRenderHelpersScope
	{
	public:
		explicit CRenderHelpersScope(const CQWRenderHelpersBase::Config &config = FeatureConfig(true)) { m_Ok = CQWRenderHelpers::Startup(config); }
		~CRenderHelpersScope() { CQWRenderHelpers::Shutdown(); }
		bool	m_Ok = false;
	};
}
