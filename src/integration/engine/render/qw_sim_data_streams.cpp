/*
 * Packs the additional particle inputs that the shaders know into one buffer, one block after
 * another. On a new frame layout() picks the recognised inputs, gives each a byte offset and sizes
 * the buffer; map() then turns those records into copy entries pointing into the mapped memory,
 * and upload() closes the map. bind() passes the buffer's texture and the offsets to the material.
 * setup() has to come first, as it makes the names that inputs are matched against and initialises
 * the buffer.
 */
#include "qw_sim_data_streams.h"

#include "core/qw_failed_condition.h"

#include "rh_frame_collector.h"
#include "cp_value_types.h"

#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kFieldNames[] =
		{
			"Diffuse.Color", "Diffuse.DiffuseColor", "Distortion.Color", "Emissive.EmissiveColor", "AlphaRemap.Cursor",
			"Atlas.TextureID", "TransformUVs.UVOffset", "TransformUVs.UVRotate", "TransformUVs.UVScale",
		};

		// (field name, base type) -> kind.
		struct SKindRow
		{
			u8	m_Name;
			u8	m_Type;
			u8	m_Kind;
		};
		// Name and type must both match: an emissive colour has separate kinds for three and four
		// floats, and a known name with another type is treated as absent. Three names share the
		// colour kind.
		constexpr SKindRow	kKinds[] =
		{
			{ 0, BaseType_Float4, QWSimDataStreams::STREAM_OFFSET_COLORS },
			{ 1, BaseType_Float4, QWSimDataStreams::STREAM_OFFSET_COLORS },
			{ 2, BaseType_Float4, QWSimDataStreams::STREAM_OFFSET_COLORS },
			{ 3, BaseType_Float3, QWSimDataStreams::STREAM_OFFSET_EMISSIVE_COLORS3 },
			{ 3, BaseType_Float4, QWSimDataStreams::STREAM_OFFSET_EMISSIVE_COLORS4 },
			{ 4, BaseType_Float, QWSimDataStreams::STREAM_OFFSET_ALPHA_CURSORS },
			{ 5, BaseType_Float, QWSimDataStreams::STREAM_OFFSET_TEXTURE_IDS },
			{ 6, BaseType_Float2, QWSimDataStreams::STREAM_OFFSET_UV_OFFSETS },
			{ 7, BaseType_Float, QWSimDataStreams::STREAM_OFFSET_UV_ROTATIONS },
			{ 8, BaseType_Float2, QWSimDataStreams::STREAM_OFFSET_UV_SCALES },
		};
		static_assert(sizeof(kFieldNames) / sizeof(kFieldNames[0]) <= 10);

		constexpr const char	*kOffsetParameters[QWSimDataStreams::STREAM_OFFSET_MAX] =
		{
			"in_offset_colors", "in_offset_emissive_colors3", "in_offset_emissive_colors4", "in_offset_alpha_cursors",
			"in_offset_texture_ids", "in_offset_uv_offsets", "in_offset_uv_rotations", "in_offset_uv_scales",
		};

		// A growth that failed is reported and tried once more.
		template<typename _Try>
		bool	_TryTwice(const char *source, const char *function, int line, const char *condition, _Try attempt)
		{
			if (attempt())
				return true;
			report_failed_condition(function, source, line, false, "Condition \"%s\" is false.", condition);
			return attempt();
		}
	}

	const char	*QWSimDataStreams::offset_parameter(u32 kind)
	{
		return kind < STREAM_OFFSET_MAX ? kOffsetParameters[kind] : nullptr;
	}

	u32	QWSimDataStreams::kind_of(CStringId name, u32 baseType) const
	{
		if (name.Empty())
			return kAbsent;
		for (const SKindRow &row : kKinds)
		{
			if (m_Names[row.m_Name] == name && row.m_Type == baseType)
				return row.m_Kind;
		}
		return kAbsent;
	}

	void	QWSimDataStreams::setup(const char *source)
	{
		m_Source = source;
		for (u32 i = 0; i < sizeof(kFieldNames) / sizeof(kFieldNames[0]); ++i)
			m_Names[i] = CStringId(kFieldNames[i]);
		m_Buffer.init();
	}

	bool	QWSimDataStreams::layout(const SRendererBatchDrawPass &pass, u32 particleCount)
	{
		// Later passes of the same frame reuse the offsets, records and size set by the first one.
		if (!pass.m_IsNewFrame)
			return true;
		for (u32 &offset : m_Offsets)
			offset = kAbsent;
		m_Records.Clear();
		const TMemoryView<const SRendererAdditionalInput>	inputs = pass.m_ToGenerate.m_AdditionalInputs;
		const u32	count = inputs.Count();
		if (!_TryTwice(m_Source, "AllocBuffers", __LINE__, "additional_inputs.Reserve(add_input_count)", [&] { return m_Records.Reserve(count); }))
			return false;
		u64	offset = 0;
		for (u32 i = 0; i < count; ++i)
		{
			const u32	kind = kind_of(inputs[i].m_Name, inputs[i].m_Type);
			if (kind == kAbsent)
				continue;
			const u32	size = Compiler::BaseTypeDesc(s32(inputs[i].m_Type)).m_Size;
			if (!_TryTwice(m_Source, "AllocBuffers", __LINE__, "additional_inputs.PushBack().Valid()", [&] { return m_Records.PushBack(SRecord{ u32(offset), size, i }) != kInvalidIndex; }))
				return false;
			// When two inputs share a kind, each gets its own block and the shader is given the
			// offset of the later one. The cast cannot truncate, because an offset beyond 32 bits
			// has already ended the loop below.
			m_Offsets[kind] = u32(offset);
			// Blocks start at multiples of 8 bytes. With 3 particles, a float4 block takes 48
			// bytes and the next starts at 48; a float block there ends at 60, so the one after
			// starts at 64.
			offset = (offset + u64(size) * particleCount + 7) & ~u64(7);
			if (offset > 0xFFFFFFFFull)
			{
				report_failed_condition("AllocBuffers", m_Source, __LINE__, false, "Condition \"offset <= UINT32_MAX\" is false.");
				return false;
			}
		}
		// With no recognised input the buffer still gets 4 bytes, so it is never resized to 0.
		m_ByteSize = offset != 0 ? u32(offset) : 4u;
		return m_Buffer.resize(m_ByteSize);
	}

	bool	QWSimDataStreams::map(const SRendererBatchDrawPass &pass, u32 particleCount)
	{
		m_Mapped.Clear();
		if (pass.m_ToGenerate.m_AdditionalInputs.Count() == 0)
			return true;
		// A map left open by a frame abandoned after its map step is closed first.
		upload();
		u8	*memory = m_Buffer.map();
		if (memory == nullptr)
			return false;
		const u32	count = m_Records.Count();
		if (!_TryTwice(m_Source, "MapBuffers", __LINE__, "additional_inputs_mapped.Resize(add_input_count)", [&] { return m_Mapped.Resize(count); }))
			return false;
		for (u32 i = 0; i < count; ++i)
		{
			const SRecord	&record = m_Records[i];
			SCopyEntry		&entry = m_Mapped[i];
			// Unrecognised inputs have no record, so the position here can differ from the input's
			// own index: if input 0 is unknown, entry 0 carries index 1.
			entry.m_AdditionalInputIndex = record.m_InputIndex;
			entry.m_Output.m_Data = memory + record.m_Offset;
			entry.m_Output.m_Count = particleCount;
			entry.m_Output.m_Stride = record.m_ElementSize;
		}
		return true;
	}

	// Does nothing when no map is open, which lets map() call it unconditionally.
	void	QWSimDataStreams::upload()
	{
		if (m_Buffer.get_map_count() > 0)
			m_Buffer.unmap();
	}

	void	QWSimDataStreams::bind(const godot::Ref<godot::ShaderMaterial> &material, QWShaderParameters &sent) const
	{
		if (material.is_null())
			return;
		sent.set_texture(material, QWShaderParameters::SLOT_SIM_DATA, "in_tex_sim_data", m_Buffer.get_srv());
		for (u32 k = 0; k < STREAM_OFFSET_MAX; ++k)
		{
			// The shader receives offsets in 4-byte units, so byte 64 becomes 16; the division is
			// exact because offsets are multiples of 8. An absent stream is sent as -1, since 0 is
			// a valid offset.
			const s64	value = m_Offsets[k] == kAbsent ? -1 : s64(m_Offsets[k] / 4);
			sent.set_int(material, QWShaderParameters::SLOT_SIM_DATA_OFFSETS + k, kOffsetParameters[k], value);
		}
	}

	void	QWSimDataStreams::destroy()
	{
		m_Buffer.destroy();
	}
}
