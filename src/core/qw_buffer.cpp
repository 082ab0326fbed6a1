#include "qw_buffer.h"
#include "qw_failed_condition.h"
#include "qw_threads.h"

#include <cstring>

#include <godot/classes/rendering_device.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/variant/typed_array.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/core/qw_buffer";
		// Sampling, storage and updates from the CPU.
		constexpr u32			kUsageBits = godot::RenderingDevice::TEXTURE_USAGE_SAMPLING_BIT |
												godot::RenderingDevice::TEXTURE_USAGE_STORAGE_BIT |
												godot::RenderingDevice::TEXTURE_USAGE_CAN_UPDATE_BIT;

		godot::RenderingDevice	*_Device()
		{
			godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
			return server != nullptr ? server->get_rendering_device() : nullptr;
		}

		// The smallest s with s * s >= n, exact in integers (the float root
		// only gives the starting point).
		u32		_CeilSqrt(u32 n)
		{
			u32	s = u32(__builtin_sqrt(double(n)));
			while (u64(s) * s > n)
				--s;
			while (u64(s) * s < n)
				++s;
			return s;
		}
	}

	u32	QWBuffer::side_for_bytes(u32 byteCount)
	{
		// Rounded up, so that the last one to three bytes of a size that is not
		// a multiple of 4 still fall inside the texture.
		const u32	words = byteCount / 4 + (byteCount % 4 != 0 ? 1 : 0);
		if (words == 0)
			return 0;
		const u32	root = _CeilSqrt(words);
		u32			side = 1;
		while (side < root)
			side <<= 1;
		return side;
	}

	void	QWBuffer::init()
	{
		texture.instantiate();
		texture_view.instantiate();
		texture_format.instantiate();
		texture_format->set_format(godot::RenderingDevice::DATA_FORMAT_R32_SFLOAT);
		texture_format->set_usage_bits(kUsageBits);
		texture_format->set_width(0);
		texture_format->set_height(0);
		texture_format->set_depth(1);
		texture_format->set_mipmaps(1);
	}

	bool	QWBuffer::resize(u32 byteCount)
	{
		if (!report_failed_condition("resize", kSource, __LINE__, is_initialised() && map_count == 0, "Can't resize if buffer isn't init or is mapped!"))
			return false;
		const u32	side = side_for_bytes(byteCount);
		const u32	oldSide = texture_format->get_width();
		if (side == oldSide)
			return true;
		godot::RenderingDevice	*device = _Device();
		if (device == nullptr)
			return false;
		texture_format->set_width(side);
		texture_format->set_height(side);
		const godot::RID	created = device->texture_create(texture_format, texture_view, godot::TypedArray<godot::PackedByteArray>());
		if (!created.is_valid())
		{
			// The device refused: the old texture, if any, still matches the old side.
			texture_format->set_width(oldSide);
			texture_format->set_height(oldSide);
			return false;
		}
		texture->set_texture_rd_rid(created);
		if (texture_rid.is_valid())
			device->free_rid(texture_rid);
		texture_rid = created;
		return true;
	}

	void	QWBuffer::_fit_staging()
	{
		const u32	bytes = capacity();
		if (staging.size() != s64(bytes))
			staging.resize(bytes);
	}

	u8	*QWBuffer::map()
	{
		// A refused map hands out nothing: a pointer into bytes that are not
		// there, or a second writer of mapped bytes, would be overrun or raced.
		if (!report_failed_condition("map", kSource, __LINE__, is_resized() && capacity() != 0 && map_count == 0, "Shouldn't map if buffer is empty or already mapped!"))
			return nullptr;
		++map_count;
		_fit_staging();
		return staging.ptrw();
	}

	bool	QWBuffer::unmap()
	{
		bool	ended = false;
		if (map_count > 0)
			ended = --map_count == 0;
		if (!report_failed_condition("unmap", kSource, __LINE__, ended, "Can't unmap if not mapped before or mapped more than once!"))
			return false;
		// A buffer destroyed while mapped has no texture left to receive the bytes.
		if (!is_resized())
			return false;
		_fit_staging();
		godot::RenderingDevice	*device = _Device();
		return device != nullptr && device->texture_update(texture->get_texture_rd_rid(), 0, staging) == godot::OK;
	}

	godot::Ref<godot::Texture2DRD>	QWBuffer::get_srv() const
	{
		if (!report_failed_condition("get_srv", kSource, __LINE__, is_resized(), "Shouldn't use buffer SRV if it hasn't been init and resized!"))
			return godot::Ref<godot::Texture2DRD>();
		return texture;
	}

	void	QWBuffer::destroy()
	{
		report_failed_condition("destroy", kSource, __LINE__, map_count == 0, "Destroying buffer while it is still mapped!");
		if (texture.is_valid())
			texture->set_texture_rd_rid(godot::RID());
		// A buffer may go on a thread that is not the render thread (a
		// renderer cache destroyed by an update, the renderer at shutdown):
		// the device frees its texture on the render thread only.
		if (texture_rid.is_valid())
		{
			QWRenderThread::free_device_rid(texture_rid);
			texture_rid = godot::RID();
		}
	}

	void	byte_array_zero_tail(godot::PackedByteArray &array, s64 offset)
	{
		const s64	size = array.size();
		const s64	from = offset < 0 ? 0 : offset;
		if (from >= size)
			return;
		std::memset(array.ptrw() + from, 0, size_t(size - from));
	}

	godot::Vector3	byte_array_decode_float3(const godot::PackedByteArray &array, s64 offset)
	{
		if (!report_failed_condition("byte_array_decode_float3", kSource, __LINE__, offset >= 0 && offset <= array.size() - 12,
									 "Can't decode 12 bytes at offset %lld of %lld!", (long long)offset, (long long)array.size()))
			return godot::Vector3();
		return godot::Vector3(godot::real_t(array.decode_float(offset)), godot::real_t(array.decode_float(offset + 4)), godot::real_t(array.decode_float(offset + 8)));
	}
}
