// QWBuffer: bytes the CPU writes every frame, carried to the GPU in a square
// texture of one 32-bit float per texel on Godot's RenderingDevice, which
// shaders read through a Texture2DRD. The buffer is a flat array of 32-bit
// words laid out row by row over the texture.
//
// Use, in order: init; then per frame resize(bytes), map, write, unmap and
// get_srv for the shader parameter; destroy at the end. The texture is
// width x width texels, width a power of two (0 before the first resize), so
// its capacity is width x width x 4 bytes; it is recreated only when the
// width changes, and each unmap uploads the whole staging array in one
// texture_update.
//
// Refusals report through report_failed_condition ("[Flarewisp]
// src/core/qw_buffer", the operation's name as the function) and change
// nothing: resize of a buffer not initialised or mapped, map of a buffer not
// resized, empty or already mapped (null: a mapped pointer is never handed
// out twice, nor one into bytes that are not there), unmap without a map,
// get_srv before a resize. destroy of a mapped buffer reports and still
// frees the texture.
//
// No lock: one thread (Godot's render thread, the only one its device
// answers) drives it; between map and unmap worker threads may write the
// mapped bytes, which the driver waits for before it unmaps. destroy alone
// may run on any thread: the texture is then freed on the render thread.
#pragma once

#include "kr_types.h"

#include <godot/classes/rd_texture_format.hpp>
#include <godot/classes/rd_texture_view.hpp>
#include <godot/classes/ref.hpp>
#include <godot/classes/texture2drd.hpp>
#include <godot/variant/packed_byte_array.hpp>
#include <godot/variant/rid.hpp>
#include <godot/variant/vector3.hpp>

namespace Flarewisp
{
	class QWBuffer
	{
	public:
		QWBuffer() = default;
		~QWBuffer() = default;
		QWBuffer(const QWBuffer &) = delete;
		QWBuffer	&operator=(const QWBuffer &) = delete;

		// New format, texture and view objects (format 99, usage 73, depth 1,
		// mipmaps 1, width 0). The texture held before stays until the next
		// resize, which then always makes a new one.
		void	init();
		// Makes the texture hold at least `byteCount` bytes: ceil(byteCount / 4)
		// words, side the smallest power of two whose square holds them (0 for
		// none). True when the texture has that side afterwards.
		bool	resize(u32 byteCount);
		// The staging bytes (capacity() of them) for writing, or null (refused).
		u8		*map();
		// Ends the map and uploads the staging bytes; false when refused.
		bool	unmap();
		// A new reference to the shader-visible texture, or none before a resize.
		godot::Ref<godot::Texture2DRD>	get_srv() const;
		// Frees the texture on the device; the objects stay for a later init.
		void	destroy();

		bool	is_initialised() const { return texture_format.is_valid() && texture.is_valid() && texture_view.is_valid(); }
		bool	is_resized() const { return is_initialised() && texture_rid.is_valid(); }
		u32		width() const { return texture_format.is_valid() ? texture_format->get_width() : 0; }
		u32		capacity() const { const u32 w = width(); return w * w * 4; }
		s32		get_map_count() const { return map_count; }
		const godot::RID	&get_texture_rid() const { return texture_rid; }
		const godot::PackedByteArray	&get_staging() const { return staging; }

		// The side for a byte count, as resize computes it.
		static u32	side_for_bytes(u32 byteCount);

	private:
		void	_fit_staging();

		s32								map_count = 0;
		godot::PackedByteArray			staging;
		godot::RID						texture_rid;
		godot::Ref<godot::RDTextureFormat>	texture_format;
		godot::Ref<godot::Texture2DRD>	texture;
		godot::Ref<godot::RDTextureView>	texture_view;
	};

	// Sets every byte from `offset` (clamped to the array) to the end to 0.
	void			byte_array_zero_tail(godot::PackedByteArray &array, s64 offset);
	// The three 32-bit floats at offset, offset + 4 and offset + 8.
	godot::Vector3	byte_array_decode_float3(const godot::PackedByteArray &array, s64 offset);
}
