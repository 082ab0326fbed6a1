// QWShaderParameters: what one batch drawer has given its material, so that a
// frame sends a parameter only when it changed. Godot queues a material
// update at every set_shader_parameter and set_render_priority, whatever
// the value, and for a texture rebuilds the material's uniform set; a batch
// that sent its constants every frame paid that for nothing.
//
// A record's constant parameters (QWRendererMaterial::
// apply_constant_parameters: textures, roughness, metalness, mask threshold,
// render priority, ...) never change once it is built: they are sent once
// per record. The atlas rectangles are sent when their texture is another
// object. The drawer's per-draw values (counts, the simulation data's
// texture and offsets) are kept by slot and sent when they differ from the
// last sent to the same material; a new material (a late record replacing
// the scene's default one) sends everything again.
//
// Render thread only, like the drawer that owns it.
#pragma once

#include "kr_types.h"

#include <godot/classes/ref.hpp>
#include <godot/classes/shader_material.hpp>
#include <godot/classes/texture2drd.hpp>
#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	class QWBuffer;
	class QWRendererMaterial;

	class QWShaderParameters
	{
	public:
		// The per-draw parameters, by slot.
		enum Slot : u32
		{
			SLOT_TOTAL_PARTICLE_COUNT = 0,
			SLOT_VERTICES_PER_PARTICLE,
			SLOT_TUBES_PLANES_OFFSET,
			SLOT_SIM_DATA,
			SLOT_SIM_DATA_OFFSETS,				// then one per stream kind (QWSimDataStreams, which checks the count)
			SLOT_COUNT = SLOT_SIM_DATA_OFFSETS + 8,
		};

		// The record's constant parameters when the record is new to this
		// drawer, then its atlas rectangles (`atlasRects` may be null) when
		// their texture changed.
		void	apply_material(const QWRendererMaterial &record, const QWBuffer *atlasRects);
		// An integer or a texture of the drawer's own on `material`, when it
		// changed (a nil texture for a null one). `name` is the slot's, always
		// the same: its StringName is made at the slot's first send and kept,
		// as building one takes Godot's global name lock and hashes the text.
		void	set_int(const godot::Ref<godot::ShaderMaterial> &material, u32 slot, const char *name, s64 value);
		void	set_texture(const godot::Ref<godot::ShaderMaterial> &material, u32 slot, const char *name, const godot::Ref<godot::Texture2DRD> &texture);

	private:
		// True when the slot holds `value` for `material`; else it takes it.
		bool	_Same(const godot::ShaderMaterial *material, u32 slot, u64 value);
		const godot::StringName	&_Name(u32 slot, const char *name);

		const QWRendererMaterial	*m_Record = nullptr;
		bool						m_AtlasSent = false;
		const void					*m_AtlasRects = nullptr;
		const godot::ShaderMaterial	*m_Material = nullptr;		// what the slots were sent to
		u64							m_Values[SLOT_COUNT] = {};
		bool						m_Sent[SLOT_COUNT] = {};
		godot::StringName			m_Names[SLOT_COUNT];		// made at the slot's first send
		bool						m_Named[SLOT_COUNT] = {};
	};
}
