// IQWGodotRenderer: what the plug-in asks of its Godot renderer, the frame
// collector that turns each frame's particles into Godot meshes. The plug-in
// builds it in kernel memory at start-up, after the scene, installs it on the
// scene's medium collection, renders through it on Godot's render thread and
// uninstalls and frees it at shutdown.
//
// SQWGodotRendererKind names the implementation: its size and alignment, and
// the constructor that builds it in memory the plug-in allocated. A kind
// without a constructor means a deliverable without a renderer: start-up
// creates none and every frame's render is skipped.
#pragma once

#include "internal/qw_scene.h"

#include <godot/variant/rid.hpp>

namespace Flarewisp
{
	class IQWGodotRenderer
	{
	public:
		virtual ~IQWGodotRenderer() = default;

		// The renderer kinds and the frame pool, installed on the collection.
		virtual void	Install(CParticleMediumCollection *collection) = 0;
		// Off the collection, pending frames released, before the destructor.
		virtual void	Uninstall() = 0;
		// On the render thread: collects, builds and draws the frame's particles
		// into the scenario.
		virtual void	RenderFrame(TStridedMemoryView<const SQWSceneView> views, const godot::RID &scenario) = 0;
	};

	struct SQWGodotRendererKind
	{
		u32					m_Size = 0;
		u32					m_Alignment = 16;
		IQWGodotRenderer	*(*m_Construct)(void *memory) = nullptr;

		template<typename T>
		static SQWGodotRendererKind	Of()
		{
			return { u32(sizeof(T)), u32(alignof(T) < 16 ? 16 : alignof(T)), [](void *memory) -> IQWGodotRenderer * { return new (memory) T(); } };
		}
	};
}
