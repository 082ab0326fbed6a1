// The interface's helpers of engine classes: native struct sizes, file and
// image bytes, and the editor's list of extension plug-ins.
#include "interface_functions.hpp"
#include "standin/audio.hpp"
#include "standin/editor.hpp"
#include "standin/error_log.hpp"
#include "standin/files.hpp"
#include "standin/images.hpp"

namespace standin::iface
{
	namespace
	{
		// Finds the class by name at run time before the downcast, so T and p_class must name the
		// same class. A null object takes the same path as one of the wrong class: an error is
		// logged and null returned, which the callers turn into doing nothing, 0 or nullptr.
		template <class T>
		T	*object_of(const void *p_object, const char *p_class)
		{
			// The const is cast away so that one helper serves both the const and the mutable
			// entry points. Those that take a const object must keep to reading it.
			Object	*object = static_cast<Object *>(const_cast<void *>(p_object));
			if (object && object->is_class(StringName(p_class)))
				return static_cast<T *>(object);
			STANDIN_ERROR(std::string("The object is not a ") + p_class + ".");
			return nullptr;
		}
	}

	uint64_t	get_native_struct_size(GDExtensionConstStringNamePtr p_name)
	{
		const StringName	&name = *static_cast<const StringName *>(p_name);
		// The size is that of this build's own struct, so it follows any change to AudioFrame. A
		// name without a branch here gives 0 and a logged error.
		if (name == StringName("AudioFrame"))
			return sizeof(AudioFrame);
		STANDIN_ERROR("No native struct '" + name.utf8() + "'.");
		return 0;
	}

	void	file_access_store_buffer(GDExtensionObjectPtr p_instance, const uint8_t *p_src, uint64_t p_length)
	{
		if (FileAccess *file = object_of<FileAccess>(p_instance, "FileAccess"))
			file->write(p_src, p_length);
	}

	uint64_t	file_access_get_buffer(GDExtensionConstObjectPtr p_instance, uint8_t *p_dst, uint64_t p_length)
	{
		FileAccess	*file = object_of<FileAccess>(p_instance, "FileAccess");
		// The result is the count that read reports, which the caller should use instead of
		// assuming p_length bytes arrived.
		return file ? file->read(p_dst, p_length) : 0;
	}

	uint8_t	*image_ptrw(GDExtensionObjectPtr p_instance)
	{
		Image	*image = object_of<Image>(p_instance, "Image");
		return image ? image->ptrw() : nullptr;
	}

	const uint8_t	*image_ptr(GDExtensionObjectPtr p_instance)
	{
		// Held as a const Image so that the read-only ptr() is used, not ptrw().
		const Image	*image = object_of<Image>(p_instance, "Image");
		return image ? image->ptr() : nullptr;
	}

	void	editor_add_plugin(GDExtensionConstStringNamePtr p_class_name)
	{
		EditorPlugin::add_plugin_class(*static_cast<const StringName *>(p_class_name));
	}

	void	editor_remove_plugin(GDExtensionConstStringNamePtr p_class_name)
	{
		EditorPlugin::remove_plugin_class(*static_cast<const StringName *>(p_class_name));
	}
}
