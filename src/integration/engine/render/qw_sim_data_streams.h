// QWSimDataStreams: the per-particle fields that no Godot vertex array
// carries (colours, emissive colours, alpha-remap cursors, atlas texture ids,
// UV transforms), forwarded to a batch drawer's shader through one QWBuffer.
// Every batch drawer of the integration owns one and runs its steps:
//   setup      when the drawer is set up (the buffer's Godot objects);
//   layout     from AllocBuffers: the draw pass's additional inputs matched
//              against the stream kinds, one array per forwarded field;
//   map        from MapBuffers: the buffer mapped and one copy entry per
//              forwarded field handed to the runtime's copy exec;
//   upload     from UnmapBuffers: the buffer unmapped (uploaded);
//   bind       from EmitDrawCall: "in_tex_sim_data" and the eight
//              "in_offset_<kind>" texel indices (-1 when absent);
//   destroy    when the drawer releases its Godot resources.
//
// Layout: in the order of the draw pass's additional inputs, each forwarded
// field gets (total particle count) packed elements, its array starting at
// the previous array's end rounded up to 8 bytes; the buffer is at least 4
// bytes. A field is forwarded when its name and its base type match a row of
// kKinds; two fields of one kind both get space and the later one's offset
// is bound. The layout is rebuilt only for a draw pass new this frame.
//
// Render thread only. Between map and upload the runtime's worker threads
// write the arrays through the copy entries (each entry by its batch's tasks).
#pragma once

#include "core/qw_buffer.h"
#include "qw_shader_parameters.h"

#include "rh_billboard_cpu.h"
#include "kr_containers_array.h"
#include "kr_string_id.h"

#include <godot/classes/shader_material.hpp>

#include <cstddef>

namespace Flarewisp
{
	struct SRendererBatchDrawPass;

	class QWSimDataStreams
	{
	public:
		// The stream kinds, in the order of their offsets.
		enum AdditionalStreamOffsets : u32
		{
			STREAM_OFFSET_COLORS = 0,
			STREAM_OFFSET_EMISSIVE_COLORS3,
			STREAM_OFFSET_EMISSIVE_COLORS4,
			STREAM_OFFSET_ALPHA_CURSORS,
			STREAM_OFFSET_TEXTURE_IDS,
			STREAM_OFFSET_UV_OFFSETS,
			STREAM_OFFSET_UV_ROTATIONS,
			STREAM_OFFSET_UV_SCALES,
			STREAM_OFFSET_MAX,
		};
		static constexpr u32	kAbsent = 0xFFFFFFFFu;

		// One forwarded field: its array's byte offset, its element size and
		// its index in the draw pass's additional inputs.
		struct SRecord
		{
			u32	m_Offset = 0;
			u32	m_ElementSize = 0;
			u32	m_InputIndex = 0;
		};
		typedef Drawers::CBillboard_Exec_CopyField::SField	SCopyEntry;

		// The shader parameter name of a kind ("in_offset_colors", ...), null
		// beyond the last kind.
		static const char	*offset_parameter(u32 kind);
		// The kind a field of that name and base type is forwarded as, or
		// kAbsent when it is not forwarded.
		u32		kind_of(CStringId name, u32 baseType) const;

		QWSimDataStreams() = default;
		~QWSimDataStreams() = default;
		QWSimDataStreams(const QWSimDataStreams &) = delete;
		QWSimDataStreams	&operator=(const QWSimDataStreams &) = delete;

		// The buffer's Godot objects and the names matched (interned now);
		// failures are reported under the drawer's source label.
		void	setup(const char *source);
		// The layout for `particleCount` particles of the pass (kept when the
		// pass is not new); false when the records cannot be stored.
		bool	layout(const SRendererBatchDrawPass &pass, u32 particleCount);
		// Maps the buffer and fills the copy entries (mapped_entries); true
		// with nothing to map, false when the buffer gives no memory or the
		// list cannot grow.
		bool	map(const SRendererBatchDrawPass &pass, u32 particleCount);
		// The same, handing the entries to a copy exec whose field entries
		// are laid out as SCopyEntry (billboards, ribbons), one per particle.
		template<typename _Exec>
		bool	map(const SRendererBatchDrawPass &pass, u32 particleCount, _Exec &exec)
		{
			typedef typename _Exec::SField	SField;
			static_assert(sizeof(SField) == sizeof(SCopyEntry) && offsetof(SField, m_Output) == offsetof(SCopyEntry, m_Output));
			if (!map(pass, particleCount))
				return false;
			if (!m_Mapped.Empty())
			{
				exec.m_Fields = TStridedMemoryView<const SField>(reinterpret_cast<const SField*>(m_Mapped.Data()), m_Mapped.Count(), sizeof(SField));
				exec.m_PerVertex = false;
			}
			return true;
		}
		// Unmaps (uploads) the buffer when it is mapped.
		void	upload();
		// The shader parameters on `material` (nothing without one) that
		// changed since `sent` last sent them.
		void	bind(const godot::Ref<godot::ShaderMaterial> &material, QWShaderParameters &sent) const;
		// Frees the buffer's texture (a mapped buffer is reported by QWBuffer).
		void	destroy();

		u32					stream_offset(u32 kind) const { return kind < STREAM_OFFSET_MAX ? m_Offsets[kind] : kAbsent; }
		u32					byte_size() const { return m_ByteSize; }
		TMemoryView<const SRecord>		records() const { return TMemoryView<const SRecord>(m_Records.Data(), m_Records.Count()); }
		TMemoryView<const SCopyEntry>	mapped_entries() const { return TMemoryView<const SCopyEntry>(m_Mapped.Data(), m_Mapped.Count()); }
		const QWBuffer		&buffer() const { return m_Buffer; }

	private:
		u32					m_Offsets[STREAM_OFFSET_MAX] = { kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent };
		u32					m_ByteSize = 0;
		TArray<SRecord>		m_Records;			// additional_inputs
		TArray<SCopyEntry>	m_Mapped;			// additional_inputs_mapped
		QWBuffer			m_Buffer;
		const char			*m_Source = "";
		CStringId			m_Names[10];		// the field names of kKinds, interned by setup
	};

	// A drawer's parameter slots hold one offset per stream kind.
	static_assert(u32(QWShaderParameters::SLOT_COUNT) == u32(QWShaderParameters::SLOT_SIM_DATA_OFFSETS) + u32(QWSimDataStreams::STREAM_OFFSET_MAX));
}
