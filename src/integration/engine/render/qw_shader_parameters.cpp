/*
 * Filters a drawer's material updates by comparing each with what was last sent. Constants are
 * keyed by the record's address and atlas rectangles by their texture's address, while per-draw
 * values go through _Same, which both compares and remembers. Since _Same records a value before
 * it is sent, a caller that gets false must send it.
 */
#include "qw_shader_parameters.h"

#include "core/qw_buffer.h"
#include "core/qw_renderer_material.h"

namespace Flarewisp
{
	void	QWShaderParameters::apply_material(const QWRendererMaterial &record, const QWBuffer *atlasRects)
	{
		if (m_Record != &record)
		{
			record.apply_constant_parameters();
			m_Record = &record;
			// A new record has not been given the rectangles yet, even if the texture is the same
			// one as before.
			m_AtlasSent = false;
		}
		if (!record.has_atlas_rects_parameter())
			return;
		const godot::Ref<godot::Texture2DRD>	rects = atlasRects != nullptr ? atlasRects->get_srv() : godot::Ref<godot::Texture2DRD>();
		if (m_AtlasSent && m_AtlasRects == rects.ptr())
			return;
		record.apply_atlas_rects(rects);
		// The flag is needed beside the pointer: a first null texture equals the initial null
		// pointer and would otherwise never be sent.
		m_AtlasSent = true;
		m_AtlasRects = rects.ptr();
	}

	bool	QWShaderParameters::_Same(const godot::ShaderMaterial *material, u32 slot, u64 value)
	{
		if (m_Material != material)
		{
			for (bool &sent : m_Sent)
				sent = false;
			m_Material = material;
		}
		if (m_Sent[slot] && m_Values[slot] == value)
			return true;
		m_Sent[slot] = true;
		m_Values[slot] = value;
		return false;
	}

	const godot::StringName	&QWShaderParameters::_Name(u32 slot, const char *name)
	{
		if (!m_Named[slot])
		{
			m_Names[slot] = godot::StringName(name);
			m_Named[slot] = true;
		}
		return m_Names[slot];
	}

	void	QWShaderParameters::set_int(const godot::Ref<godot::ShaderMaterial> &material, u32 slot, const char *name, s64 value)
	{
		if (material.is_null() || slot >= SLOT_COUNT || _Same(material.ptr(), slot, u64(value)))
			return;
		material->set_shader_parameter(_Name(slot, name), godot::Variant(value));
	}

	void	QWShaderParameters::set_texture(const godot::Ref<godot::ShaderMaterial> &material, u32 slot, const char *name, const godot::Ref<godot::Texture2DRD> &texture)
	{
		// Textures are compared by object address, so new contents in the same object send
		// nothing.
		if (material.is_null() || slot >= SLOT_COUNT || _Same(material.ptr(), slot, u64(reinterpret_cast<uintptr_t>(texture.ptr()))))
			return;
		material->set_shader_parameter(_Name(slot, name), texture.is_valid() ? godot::Variant(texture.ptr()) : godot::Variant());
	}
}
