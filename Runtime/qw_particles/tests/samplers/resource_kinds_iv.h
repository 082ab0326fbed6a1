// The world of the anim-track, audio, event-stream and grid descriptor tests:
// a sampler-data node linked to the descriptor under test tells whether the
// descriptor announced a change (the announcement marks the node's hash dirty).
#pragma once

#include "resource_world.h"

#include "ps_samplers.h"

namespace QwResourceTest
{
	class KindsIVTest : public ResourceDescTest
	{
	protected:
		void	TearDown() override
		{
			m_Watcher = nullptr;
			ResourceDescTest::TearDown();
		}

		// Links a node to `desc`; Announced() then reports announcements since
		// the previous call.
		void	Watch(CResourceDescriptor *desc)
		{
			m_Watcher = New<CParticleNodeSamplerData>();
			ASSERT_NE(m_Watcher, nullptr);
			const HBO::TClassLink<CResourceDescriptor>	link(desc);
			Set(m_Watcher.Get(), "ResourceDesc", link);
			Announced();
		}
		bool	Announced()
		{
			const bool	dirty = m_Watcher->IsHashDirty();
			m_Watcher->GetHash();
			return dirty;
		}

		PParticleNodeSamplerData	m_Watcher;
	};
}
