// The RenderingDevice: textures of 32-bit float texels and buffers.
#include <cstring>

#include "standin/error_log.hpp"
#include "standin/rendering.hpp"

namespace standin
{
	namespace
	{
		// Reads what the bound setters of RDTextureFormat recorded, or the default if the setter
		// was never called.
		int64_t	format_field(const RDTextureFormat *p_format, const char *p_name, int64_t p_default)
		{
			return p_format->get_recorded(StringName(p_name), Variant(p_default)).as<int64_t>();
		}
	}

	RID	RenderingDevice::texture_create(const Ref<RDTextureFormat> &p_format, const Ref<RDTextureView> &p_view, const Array &p_data)
	{
		// Logged before any check, so the call log also shows calls that are then refused.
		RenderingServer::get()->log_call("texture_create");
		if (!RenderingServer::get()->check_render_thread("texture_create"))
			return RID();
		if (p_format.is_null() || p_view.is_null())
		{
			STANDIN_ERROR("Parameter \"p_format\" or \"p_view\" is null.");
			return RID();
		}
		DeviceTexture	t;
		// The default is not the one format accepted below, so a description that never sets its
		// format is refused. One that sets only format, width and height gets depth 1 and one
		// mipmap.
		t.format = format_field(p_format.ptr(), "format", 8);
		t.width = format_field(p_format.ptr(), "width", 1);
		t.height = format_field(p_format.ptr(), "height", 1);
		t.depth = format_field(p_format.ptr(), "depth", 1);
		t.mipmaps = format_field(p_format.ptr(), "mipmaps", 1);
		t.usage = format_field(p_format.ptr(), "usage_bits", 0);
		if (t.format != DATA_FORMAT_R32_SFLOAT)
		{
			STANDIN_ERROR("The stand-in's device makes textures of data format 99 (R32_SFLOAT) only, not " + std::to_string(t.format) + ".");
			return RID();
		}
		if (t.width < 1 || t.height < 1 || t.depth < 1 || t.mipmaps < 1)
		{
			STANDIN_ERROR("Condition \"p_format.width < 1 || p_format.height < 1 || p_format.depth < 1\" is true.");
			return RID();
		}
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			// The planned refusal is used up by one creation, and only by one whose description
			// passed the checks above.
			if (m_RefuseCreate)
			{
				m_RefuseCreate = false;
				STANDIN_ERROR("Texture creation failed: the device is out of memory.");
				return RID();
			}
		}
		// Four bytes per texel and the base level only, whatever the mipmap count: 64 x 64 x 1
		// needs 16384 bytes.
		const int64_t	size = t.width * t.height * t.depth * 4;
		if (p_data.size() > 0)
		{
			// Only the first entry of the array is read, and it must hold all the layers' bytes at
			// exactly this size.
			const PackedByteArray	*layer = p_data[0].get_if<PackedByteArray>();
			if (!layer || layer->size() != size)
			{
				STANDIN_ERROR("Initial texture data must hold " + std::to_string(size) + " bytes.");
				return RID();
			}
			t.data = *layer;
		}
		else
			t.data.resize(size);
		const RID	rid = allocate_rid();
		// The texture is stored as the last step, so a failed creation leaves no record behind.
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Textures[rid.id] = std::move(t);
		return rid;
	}

	int64_t	RenderingDevice::texture_update(RID p_texture, int64_t p_layer, const PackedByteArray &p_data)
	{
		RenderingServer::get()->log_call("texture_update");
		if (!RenderingServer::get()->check_render_thread("texture_update"))
			return 1;	// FAILED
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Textures.find(p_texture.id);
		if (it == m_Textures.end() || p_layer != 0)
		{
			STANDIN_ERROR("Parameter \"src_tex\" is null, or the layer is not 0.");
			return 31;	// ERR_INVALID_PARAMETER
		}
		// The predicate sees the data of each update to a known texture and stays armed until it
		// returns true once. It runs with m_Lock held, so it must not call back into methods of
		// this device that lock.
		if (m_RefuseUpdate && m_RefuseUpdate(p_data))
		{
			m_RefuseUpdate = nullptr;
			STANDIN_ERROR("Texture update failed: the device is out of memory.");
			return 6;	// ERR_OUT_OF_MEMORY
		}
		DeviceTexture	&t = it->second;
		if (!(t.usage & TEXTURE_USAGE_CAN_UPDATE_BIT))
		{
			STANDIN_ERROR("Texture requires the `RenderingDevice.TEXTURE_USAGE_CAN_UPDATE_BIT` to be set to be updatable.");
			return 31;
		}
		// Updates replace the whole texture; a partial one is refused and leaves both the data and
		// the update count as they were.
		if (p_data.size() != t.data.size())
		{
			STANDIN_ERROR("Required size for texture update (" + std::to_string(t.data.size()) + ") does not match data supplied size ("
					+ std::to_string(p_data.size()) + ").");
			return 31;
		}
		t.data = p_data;
		++t.updates;
		return 0;
	}

	void	RenderingDevice::refuse_next_texture_create()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_RefuseCreate = true;
	}

	void	RenderingDevice::refuse_next_texture_update(std::function<bool(const PackedByteArray &)> p_which)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_RefuseUpdate = std::move(p_which);
	}

	bool	RenderingDevice::refusal_pending() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Lets a caller find out whether a planned refusal has been used up yet.
		return m_RefuseCreate || m_RefuseUpdate != nullptr;
	}

	// Neither logged nor tied to the render thread, unlike the bound methods.
	// RenderingServer::multimesh_allocate_data calls it for instance buffers.
	RID	RenderingDevice::buffer_create(int64_t p_size)
	{
		DeviceBuffer	b;
		b.data.resize(p_size);
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Buffers[rid.id] = std::move(b);
		return rid;
	}

	int64_t	RenderingDevice::buffer_update(RID p_buffer, int64_t p_offset, int64_t p_size, const PackedByteArray &p_data)
	{
		RenderingServer::get()->log_call("buffer_update");
		if (!RenderingServer::get()->check_render_thread("buffer_update"))
			return 1;	// FAILED
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Buffers.find(p_buffer.id);
		if (it == m_Buffers.end())
		{
			STANDIN_ERROR("Buffer argument is not a valid buffer of any type.");
			return 31;
		}
		DeviceBuffer	&b = it->second;
		// The range must fit the target and the source must hold at least p_size bytes; extra
		// source bytes are ignored. In a buffer of 640 bytes, 64 bytes at offset 576 just fit, at
		// 577 they do not.
		if (p_offset < 0 || p_size < 0 || p_offset + p_size > b.data.size() || p_size > p_data.size())
		{
			STANDIN_ERROR("Attempted to write " + std::to_string(p_size) + " bytes at " + std::to_string(p_offset) + " into a buffer of "
					+ std::to_string(b.data.size()) + " bytes from " + std::to_string(p_data.size()) + " bytes of data.");
			return 31;
		}
		// An empty write skips the copy but still counts as an update and succeeds.
		if (p_size)
			std::memcpy(b.data.ptrw() + p_offset, p_data.ptr(), static_cast<size_t>(p_size));
		++b.updates;
		return 0;
	}

	void	RenderingDevice::free_rid(RID p_rid)
	{
		// Logged under its own name, so that the log tells it from the server's free_rid.
		RenderingServer::get()->log_call("device_free_rid");
		if (!RenderingServer::get()->check_render_thread("free_rid"))
			return;
		if (!release(p_rid))
			STANDIN_ERROR("Attempted to free invalid ID: " + std::to_string(p_rid.id));
	}

	// Frees without logging or a thread check, which lets the server drop a multimesh's buffer
	// from any thread. Returns false for an unknown id.
	bool	RenderingDevice::release(RID p_rid)
	{
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			if (!m_Textures.erase(p_rid.id) && !m_Buffers.erase(p_rid.id))
				return false;
		}
		// Called after the device's lock is let go, since note_freed takes the server's lock. The
		// two locks are thus never held together here.
		RenderingServer::get()->note_freed(p_rid);
		return true;
	}

	bool	RenderingDevice::is_texture(RID p_rid) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Textures.count(p_rid.id) != 0;
	}

	// Hands out a copy, so the caller can examine it without the lock while updates go on; empty
	// for an unknown id. buffer_record does the same.
	std::optional<DeviceTexture>	RenderingDevice::texture_record(RID p_texture) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Textures.find(p_texture.id);
		return it == m_Textures.end() ? std::nullopt : std::optional<DeviceTexture>(it->second);
	}

	std::optional<DeviceBuffer>	RenderingDevice::buffer_record(RID p_buffer) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Buffers.find(p_buffer.id);
		return it == m_Buffers.end() ? std::nullopt : std::optional<DeviceBuffer>(it->second);
	}
}
