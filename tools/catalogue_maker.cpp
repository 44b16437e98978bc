/*
 * Builds a shop catalogue on disk from a stock compiled into the program: an SQLite database with
 * one table per category, and the JPEG pictures its rows refer to, drawn by the code itself.
 * MakeCatalogue drives the work. It sends the sample products, and for a benchmark many generated
 * ones, through one Writer in a single transaction, then computes each picture from a seed and
 * compresses it with libjpeg. The database grows under a temporary name and gets its real one as
 * the last step, after the pictures exist. Failures travel up as exceptions with a Russian
 * message, and libjpeg errors are turned into such exceptions too.
 */
#include "tools/catalogue_maker.h"

#include <jpeglib.h>
#include <sqlite3.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ado/sqlite/messages.h"
#include "catalogue/categories.h"
#include "rtl/numbers.h"
#include "rtl/syserror.h"

namespace tools {

namespace {

// An entry that leaves out the last two values gets a 640 by 480 picture. An empty photo is
// allowed: the row is still inserted, but no picture is written for it. The pointers refer to
// string literals, so nothing here is owned.
struct Product {
    const char* name;
    const char* price;  // as written on the price tag: "1500" or "2490.99"
    int quantity;
    const char* description;
    const char* photo;  // as stored in Photo: relative to photo/, "\" between folders
    int width = 640;    // the picture's size
    int height = 480;
};

// The table name is a view and must outlive the stock; the string literals used below do.
struct CategoryStock {
    std::string_view table;
    std::vector<Product> products;
};

// The sample stock. Brands are made up.
const std::vector<CategoryStock>& SampleStock() {
    // Built once, on the first call, and handed out by reference afterwards. The order matters:
    // MakeCatalogue numbers its picture seeds along this list, so an entry with a photo put in the
    // middle changes the pictures of those after it.
    static const std::vector<CategoryStock> stock = {
        {"Акустика",
         {{"Колонки Ладога 2.0 Студия", "3490", 12, "Пара полочных колонок в деревянном корпусе. Мягкий бас, ровная середина.", "a1.jpg", 3000, 2000},
          {"Колонки Бриз Мини", "990.50", 30, "Компактные колонки с питанием от USB для ноутбука.", "a2.jpg"},
          {"Акустическая система Сармат 5.1", "15999.99", 2, "Комплект для домашнего кинотеатра: сабвуфер и пять сателлитов.", "a3.jpg"},
          {"Сабвуфер Кедр 8\"", "7200", 0, "Активный сабвуфер с восьмидюймовым динамиком. Ожидается поставка.", "a4.jpg"},
          {"Наушники Тайга Про", "2490.99", 7, "Закрытые мониторные наушники с длинным кабелем.", "a5.jpg"},
          {"Гарнитура Мираж Игровая", "1890", 15, "Гарнитура с микрофоном на гибкой штанге и подсветкой.", "a6.jpg", 120, 90},
          {"Колонка портативная Заря", "1250.75", 9, "Влагозащищённая колонка на аккумуляторе, до десяти часов работы.", "a7.jpg"},
          {"Звуковая панель Полюс", "5600", 4, "Саундбар для телевизора с оптическим входом.", "a8.jpg"}}},
        {"Материнки",
         {{"Материнская плата Вектор B450M", "6490", 5, "Плата формата microATX для процессоров AM4. Четыре слота памяти.", "mb1.jpg"},
          {"Материнская плата Вектор X570 Pro", "14990", 2, "Полноразмерная плата с PCIe 4.0 и двумя разъёмами M.2.", "mb2.jpg"},
          {"Материнская плата Орбита H610", "5290.90", 8, "Недорогая плата для процессоров двенадцатого поколения.", "mb3.jpg"},
          {"Материнская плата Орбита Z790", "23990", 0, "Плата для разгона с усиленным питанием процессора.", "mb4.jpg"},
          {"Материнская плата Кедр A520", "4790", 11, "Простая плата для офисного компьютера.", "mb5.jpg"},
          {"Материнская плата Сармат B660", "9990", 3, "Плата с двумя портами Ethernet и встроенным Wi-Fi.", "mb6.jpg"},
          {"Материнская плата Полюс Mini-ITX", "11490.50", 1, "Маленькая плата для компактного корпуса.", "mb7.jpg", 120, 90},
          {"Материнская плата Ладога B550", "8490", 6, "Плата с радиаторами на цепях питания и звуком на восемь каналов.", "mb8.jpg"}}},
        {"Видеокарты",
         {{"Видеокарта Мираж 4060 8 ГБ", "32990", 4, "Тихая видеокарта с двумя вентиляторами.", "v1.jpg", 3000, 2000},
          {"Видеокарта Мираж 4070 12 ГБ", "59990", 2, "Для игр в высоком разрешении. Требует блок питания от 650 Вт.", "v2.jpg"},
          {"Видеокарта Сармат 6600", "24990.99", 0, "Видеокарта начального уровня для игр в Full HD.", "v3.jpg"},
          {"Видеокарта Сармат 7800 XT", "54990", 3, "Шестнадцать гигабайт памяти и три вентилятора.", "v4.jpeg"},
          {"Видеокарта Бриз 1650 Low Profile", "13490", 7, "Низкопрофильная карта для тонкого корпуса.", "v5.jpg"},
          {"Видеокарта Тайга 3050", "19990", 5, "Экономичная карта без дополнительного питания.", "v6.jpg"},
          {"Видеокарта Полюс 4090", "169990", 1, "Флагманская видеокарта. Занимает три слота.", "v7.jpg"},
          {"Видеокарта Кедр 710 Офис", "3290.50", 20, "Пассивное охлаждение, два монитора.", "v8.jpg", 120, 90}}},
        {"Винчестеры",
         {{"Жёсткий диск Кедр 1 ТБ", "3990", 14, "Диск 3,5 дюйма, 7200 оборотов в минуту.", "h1.jpg"},
          {"Жёсткий диск Кедр 4 ТБ", "8990", 6, "Для хранения фото и видео. Тихий шпиндель.", "h2.jpg"},
          {"Жёсткий диск Ладога 2 ТБ", "5490.90", 0, "Диск для сетевого хранилища, работает круглосуточно.", "h3.jpg"},
          {"Твердотельный накопитель Орбита 512 ГБ", "3790", 25, "SSD формата 2,5 дюйма с интерфейсом SATA.", "h4.jpg"},
          {"Твердотельный накопитель Орбита NVMe 1 ТБ", "7490", 10, "Накопитель M.2 со скоростью чтения до 3500 МБ/с.", "h5.jpg"},
          {"Внешний диск Заря 1 ТБ", "4990", 8, "Диск в противоударном корпусе с кабелем USB-C.", "h6.jpg"},
          {"Жёсткий диск Полюс 8 ТБ", "17990", 2, "Диск для видеонаблюдения.", "h7.jpg", 120, 90},
          {"Твердотельный накопитель Сармат 2 ТБ", "13990.99", 3, "Накопитель с радиатором для игровых приставок и ПК.", "h8.jpg"}}},
        {"Мониторы",
         {{"Монитор Полюс 24\" IPS", "12990", 9, "Матрица IPS, 75 Гц, тонкие рамки.", "mon1.jpg"},
          {"Монитор Полюс 27\" QHD", "24990", 4, "Разрешение 2560×1440, подставка регулируется по высоте.", "mon2.jpg", 3000, 2000},
          {"Монитор Мираж 32\" изогнутый", "31990.50", 1, "Изогнутый экран для игр, 165 Гц.", "mon3.jpg"},
          {"Монитор Ладога 22\" Офис", "8490", 16, "Экономичный монитор для офиса.", "mon4.jpg"},
          {"Монитор Вектор 27\" 4K", "36990", 0, "Для работы с фотографиями, заводская калибровка.", "mon5.jpg"},
          {"Монитор Бриз 19\" квадратный", "6990", 3, "Формат 5:4 для кассы и склада.", "mon6.jpg", 120, 90},
          {"Монитор Тайга 34\" широкий", "42990", 2, "Сверхширокий экран 21:9.", "mon7.jpg"},
          {"Монитор Заря 24\" с колонками", "10990.99", 7, "Встроенные колонки и выход на наушники.", "mon8.jpg"}}},
        {"Клавиатуры",
         {{"Клавиатура Д'Арт Офис", "890", 40, "Тихая мембранная клавиатура с русской раскладкой.", "k1.jpg"},
          {"Клавиатура Вектор механическая", "4590", 6, "Механические переключатели, подсветка клавиш.", "k2.jpg"},
          {"Клавиатура Бриз беспроводная", "1490.50", 12, "Радиоклавиатура с приёмником USB, работает от двух батареек.", "k3.jpg", 120, 90},
          {"Клавиатура Мираж игровая", "3290", 0, "Отдельный блок макроклавиш и подставка для запястий.", "k4.jpg"},
          {"Клавиатура Ладога компактная", "1990", 9, "Без цифрового блока, занимает мало места.", "k5.jpg"},
          {"Клавиатура Кедр деревянная", "6990.99", 2, "Корпус из массива ореха.", "k6.jpg"},
          {"Клавиатура Тайга влагозащищённая", "1290", 18, "Выдерживает пролитый чай.", "k7.jpg"},
          {"Набор Заря клавиатура и мышь", "1790", 11, "Беспроводной комплект для дома.", "k8.jpg"}}},
        {"Корпуса",
         {{"Корпус Сармат Midi Tower", "4490", 7, "Стальной корпус с двумя вентиляторами.", "c1.jpg"},
          {"Корпус Сармат Full Tower", "8990", 2, "Просторный корпус для больших видеокарт.", "c2.jpg"},
          {"Корпус Бриз Mini-ITX", "5290.50", 4, "Маленький корпус для домашнего кинотеатра.", ""},
          {"Корпус Орбита со стеклом", "6490", 0, "Боковая стенка из закалённого стекла.", "c4.jpg"},
          {"Корпус Ладога офисный", "2490", 15, "Корпус с блоком питания 450 Вт.", "c5.jpg"},
          {"Корпус Мираж с подсветкой", "7490.99", 3, "Три вентилятора с подсветкой в комплекте.", "c6.jpg"},
          {"Корпус Кедр бесшумный", "9990", 1, "Шумопоглощающие панели внутри.", "c7.jpg", 120, 90},
          {"Корпус Полюс серверный", "15990", 2, "Корпус для стойки высотой 4U.", "c8.jpg"}}},
        {"Процессоры",
         {{"Процессор Орбита R5 5600", "10990", 8, "Шесть ядер, двенадцать потоков, кулер в комплекте.", "p1.jpg"},
          {"Процессор Орбита R7 7700X", "27990", 3, "Восемь ядер для игр и работы.", "p2.jpg"},
          {"Процессор Вектор i3 Офис", "8490.50", 12, "Четыре ядра и встроенная графика.", "p3.jpg"},
          {"Процессор Вектор i5 13400", "18990", 5, "Десять ядер для универсального компьютера.", "p4.jpg"},
          {"Процессор Вектор i9 Экстрим", "59990", 0, "Флагман для рабочих станций. Нужен мощный кулер.", "p5.jpg"},
          {"Процессор Сармат 4 ядра", "4990", 20, "Экономичный процессор для терминала.", "p6.jpg", 120, 90},
          {"Процессор Орбита R9 7950X", "54990.99", 1, "Шестнадцать ядер для сборки и рендеринга.", "p7.jpg"},
          {"Процессор Кедр серверный", "89990", 2, "Для двухпроцессорных серверов.", "p8.jpg"}}},
        {"Мыши",
         {{"Мышь Бриз оптическая", "390", 50, "Проводная мышь с колесом прокрутки.", "m1.jpg"},
          {"Мышь Мираж игровая", "2490", 6, "Датчик 16000 dpi, семь кнопок.", "m2.jpg", 120, 90},
          {"Мышь Тайга беспроводная", "990.90", 14, "Тихие кнопки, работает год от одной батарейки.", "мыши\\m3.jpg"},
          {"Мышь Заря вертикальная", "1590", 0, "Разгружает запястье при долгой работе.", "m4.jpg"},
          {"Мышь Ладога для ноутбука", "690", 22, "Маленькая мышь со складным кабелем.", "m5.jpg"},
          {"Трекбол Кедр", "3490.50", 2, "Шар под большим пальцем, стол не нужен.", "m6.jpg"},
          {"Коврик Полюс большой", "790", 17, "Коврик 900×400 мм для мыши и клавиатуры.", "m7.jpg"},
          {"Мышь Вектор бесшумная", "590", 31, "Для библиотеки и открытого офиса.", "m8.jpg"}}},
        {"ОЗУ",
         {{"Память Ладога DDR4 8 ГБ", "1990", 35, "Модуль 3200 МГц для настольного компьютера.", "r1.jpg", 120, 90},
          {"Память Ладога DDR4 16 ГБ", "3490", 18, "Модуль 3200 МГц с радиатором.", "r2.jpg"},
          {"Память Сармат DDR5 32 ГБ комплект", "10990", 4, "Два модуля по 16 ГБ, 6000 МГц.", "r3.jpg"},
          {"Память Орбита SO-DIMM 8 ГБ", "1790.50", 12, "Для ноутбуков и мини-ПК.", "r4.jpg"},
          {"Память Мираж DDR4 32 ГБ с подсветкой", "7990", 0, "Комплект с подсветкой, синхронизируется с платой.", "r5.jpg"},
          {"Память Кедр DDR3 4 ГБ", "690", 9, "Для старых компьютеров.", "r6.jpg"},
          {"Память Вектор ECC 16 ГБ", "5990.99", 3, "Серверная память с коррекцией ошибок.", "r7.jpg"},
          {"Память Полюс DDR5 64 ГБ комплект", "21990", 1, "Два модуля по 32 ГБ для рабочей станции.", "r8.jpg"}}},
    };
    return stock;
}

// Where the benchmark's many products take their words from.
const std::vector<std::string_view> kBrands = {"Ладога", "Бриз", "Сармат", "Кедр", "Тайга", "Мираж", "Заря",
                                               "Полюс", "Вектор", "Орбита", "Kvanto", "Sevra"};
const std::vector<std::string_view> kTrims = {"Мини", "Про", "Люкс", "Офис", "Студия", "Экстрим", "Лайт", "Макс"};
const std::vector<std::string_view> kSentences = {
    "Гарантия два года.", "Подходит для дома и офиса.", "Поставляется в фирменной коробке.",
    "Цвет чёрный.", "Цвет белый.", "Товар сертифицирован.", "Ожидается новая партия.",
    "Лучший выбор в своём классе.", "Тихая работа и низкое энергопотребление."};
// What the benchmark's products are called, per table; Акустика mixes several
// kinds so that a search there finds some of its rows, not all.
const std::map<std::string_view, std::vector<std::string_view>> kBenchmarkWords = {
    {"Акустика", {"Колонки", "Наушники", "Сабвуфер", "Гарнитура", "Звуковая панель", "Акустическая система"}},
    {"Материнки", {"Материнская плата"}},
    {"Видеокарты", {"Видеокарта"}},
    {"Винчестеры", {"Жёсткий диск", "Твердотельный накопитель"}},
    {"Мониторы", {"Монитор"}},
    {"Клавиатуры", {"Клавиатура"}},
    {"Корпуса", {"Корпус"}},
    {"Процессоры", {"Процессор"}},
    {"Мыши", {"Мышь", "Трекбол"}},
    {"ОЗУ", {"Память"}}};
// Shared by the rows and the files: WriteBenchmarkProducts picks a picture number below this, and
// MakeCatalogue writes exactly the files 0.jpg to 5.jpg. Two separate numbers could leave rows
// pointing at pictures that do not exist.
constexpr int kBenchmarkPictures = 6;

// A fixed generator (not std:: distributions, whose results differ between
// libraries) so that the same options give the same files everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint32_t Next() {
        // Unsigned arithmetic wraps modulo 2^64, and the generator relies on that.
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        // Only the upper 31 bits are returned, because the low bits of a generator of this kind
        // repeat after short periods. Below takes a remainder, which would expose exactly those
        // bits.
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    // Gives 0 to n - 1. n must not be zero, since that would divide by zero; callers pass
    // constants or the sizes of non-empty lists.
    std::uint32_t Below(std::uint32_t n) { return Next() % n; }

private:
    std::uint64_t state_;
};

// Everything FillRow needs to compute any pixel on its own: the two end colours of the gradient,
// the colour of the middle shape and which shape it is. No pixels are stored, so a large picture
// costs no more memory here than a small one.
struct Picture {
    int width, height;
    unsigned char from[3], to[3], shape[3];
    bool circle;
};

// The same seed and size give the same picture. The draws come in a fixed order, first the shape
// and then the two end colours channel by channel, so adding or moving a draw changes the pictures
// of all seeds.
Picture PictureFor(std::uint32_t seed, int width, int height) {
    Random random(seed);
    Picture p{width, height, {}, {}, {}, random.Below(2) == 0};
    for (int c = 0; c < 3; ++c) {
        p.from[c] = static_cast<unsigned char>(random.Below(256));
        p.to[c] = static_cast<unsigned char>(random.Below(256));
        // The shape gets the inverse of the average of both ends: from 200 and to 100 average 150,
        // which gives 105. Both ends lie in 0 to 255, so the result does too.
        p.shape[c] = static_cast<unsigned char>(255 - (p.from[c] + p.to[c]) / 2);
    }
    return p;
}

// One row of the picture: a diagonal gradient with a circle or a square in
// the middle.
void FillRow(const Picture& p, int y, unsigned char* row) {
    // The shape reaches a quarter of the shorter side from the centre, so it fits whole in either
    // orientation: 640 by 480 gives the centre (320, 240) and r = 120.
    const int cx = p.width / 2, cy = p.height / 2, r = std::min(p.width, p.height) / 4;
    for (int x = 0; x < p.width; ++x) {
        const int dx = x - cx, dy = y - cy;
        // The circle compares squared distances and needs no root. The square checks each axis by
        // itself, and its side is about 2r.
        const bool inside = p.circle ? dx * dx + dy * dy <= r * r : std::abs(dx) <= r && std::abs(dy) <= r;
        // Position along the diagonal, the mean of x / width and y / height scaled to 255 in whole
        // numbers. In a 640 by 480 picture the top left corner gives 0, the centre (153600 +
        // 153600) * 255 / 614400 = 127, and the bottom right pixel 254.
        const long t = (static_cast<long>(x) * p.height + static_cast<long>(y) * p.width) * 255 /
                       (2L * p.width * p.height);
        // The difference of the ends may be negative, so it is computed signed and narrowed only
        // at the end. With from 200, to 100 and t 127 the channel is 200 - 49 = 151. As t stays
        // within 0 to 255, the value stays between the two ends.
        for (int c = 0; c < 3; ++c)
            row[3 * x + c] = inside ? p.shape[c]
                                    : static_cast<unsigned char>(p.from[c] + (p.to[c] - p.from[c]) * t / 255);
    }
}

// libjpeg knows only pub and hands back a pointer to it. pub must stay the first member, because
// JpegErrorExit casts that pointer to the whole structure to reach the jump target and the
// message.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Stands in for libjpeg's default handler, which would end the process. libjpeg requires that this
// function does not return, hence the jump. The message is formatted before it, while the failing
// call's details are still at hand. The setjmp in CompressPicture must still be active, so this
// handler may not serve libjpeg calls made after that function has returned.
void JpegErrorExit(j_common_ptr info) {
    auto* manager = reinterpret_cast<JpegErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// The compression steps of libjpeg, and the only place a libjpeg error can
// jump to: nothing here has a destructor, so the longjmp skips none. `row`
// holds one row of samples. Returns false with libjpeg's message.
bool CompressPicture(std::FILE* out, const Picture& picture, unsigned char* row, char* message) {
    jpeg_compress_struct info;
    JpegErrorManager errors;
    // The error handler goes in before jpeg_create_compress, because creating the compressor can
    // already report an error through it.
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegErrorExit;
    // setjmp returns 0 when called directly and 1 when JpegErrorExit jumps back, so this branch
    // runs only after a failure. It has to come before the first libjpeg call that may fail.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        // The text is copied out because errors disappears with this function. The caller's buffer
        // must hold JMSG_LENGTH_MAX characters, as the one in WritePicture does.
        std::strcpy(message, errors.message);
        return false;
    }
    jpeg_create_compress(&info);                 // 1. the compressor
    jpeg_stdio_dest(&info, out);                 // 2. where it writes
    info.image_width = static_cast<JDIMENSION>(picture.width);  // 3. what it compresses
    info.image_height = static_cast<JDIMENSION>(picture.height);
    // Three bytes per pixel in red, green, blue order, the layout FillRow writes at 3 * x + c.
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first. They also reset the quality
    // tables, so the quality is set after them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 85, TRUE);
    jpeg_start_compress(&info, TRUE);            // 4. row by row
    // jpeg_write_scanlines advances next_scanline, which therefore serves as both the loop counter
    // and the row to draw. One row buffer is enough, since each row is handed over before the next
    // is drawn.
    while (info.next_scanline < info.image_height) {
        FillRow(picture, static_cast<int>(info.next_scanline), row);
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Writes out what the compressor still holds and the end marker; destroying it without this
    // step would leave a truncated picture.
    jpeg_finish_compress(&info);                 // 5. done
    jpeg_destroy_compress(&info);
    return true;
}

// Creates the folders on the way, including nested ones such as bench, and replaces a file that is
// already there.
void WritePicture(const std::filesystem::path& file, const Picture& picture) {
    std::filesystem::create_directories(file.parent_path());
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) throw std::runtime_error("Не удалось создать файл «" + file.string() + "»: " + rtl::SystemErrorText(errno));
    // The buffer lives here and not in CompressPicture, where a longjmp would skip the vector's
    // destructor. A picture 3000 pixels wide takes 9000 bytes.
    std::vector<unsigned char> row(static_cast<std::size_t>(picture.width) * 3);
    char message[JMSG_LENGTH_MAX] = {};
    const bool written = CompressPicture(out, picture, row.data(), message);
    // The file is closed whether or not compression succeeded. The result counts, because buffered
    // data may reach the disk only now and a full disk can show up at this point.
    const bool closed = std::fclose(out) == 0;
    // A failed compression is reported in libjpeg's words, a failed close in the system's.
    if (!written || !closed)
        throw std::runtime_error("Не удалось записать рисунок «" + file.string() + "»: " +
                                 (written ? rtl::SystemErrorText(errno) : message));
}

// Turns the stored form into a path on disk: "мыши\m3.jpg" becomes мыши/m3.jpg under photoDir. The
// string is taken by value, so the text that goes into the database keeps its backslash. In UTF-8
// no byte of a Cyrillic letter equals a backslash, so going through single bytes is enough.
std::filesystem::path PhotoPath(const std::filesystem::path& photoDir, std::string photo) {
    for (char& c : photo)
        if (c == '\\') c = '/';
    return photoDir / photo;
}

// Fills one database file in one transaction. The calls must come in order: Table, then Insert for
// that table's rows, the same again for further tables, and Commit at the end. If an exception
// ends the work earlier, closing the connection rolls the open transaction back.
class Writer {
public:
    explicit Writer(const std::filesystem::path& file) : file_(file) {
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            Fail();
        // Without an explicit transaction SQLite would commit every INSERT by itself and wait for
        // the disk each time, which makes tens of thousands of benchmark rows very slow.
        Exec("BEGIN");
    }
    ~Writer() {
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one. Finalizing a null pointer does nothing, so a Writer on which Table was never
        // called is fine.
        sqlite3_finalize(insert_);
        sqlite3_close(db_);
    }

    // Creates the table and makes it the target of the following Insert calls, replacing the
    // statement prepared for the previous one.
    void Table(std::string_view table) {
        sqlite3_finalize(insert_);
        // Cleared at once, because the steps below may throw and the destructor would then
        // finalize the same statement a second time.
        insert_ = nullptr;
        const std::string quoted = "\"" + std::string(table) + "\"";
        // Runs before the INSERT is prepared: SQLite checks the table and the five columns named
        // below during preparation and fails if they are not there.
        Exec(catalogue::CategoryTableSql(table));
        const std::string sql = "INSERT INTO " + quoted +
                                " (\"Наименование\", \"Цена\", \"Количество\", \"Описание\", \"Photo\") VALUES (?, ?, ?, ?, ?)";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &insert_, nullptr) != SQLITE_OK) Fail();
    }

    // Needs a statement prepared by Table. The price arrives as text and its dot decides how it is
    // bound: "1500" as the integer 1500, "2490.99" as a real. Text that is not a number makes
    // stoll or value() throw, so the prices in the stock must be well formed.
    void Insert(const std::string& name, const std::string& price, int quantity, const std::string& description,
                const std::string& photo) {
        // SQLITE_TRANSIENT makes SQLite keep its own copy, so the binding does not depend on how
        // long the caller's strings live.
        sqlite3_bind_text(insert_, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        // Whole prices are stored as integers, the others as reals.
        if (price.find('.') == std::string::npos)
            sqlite3_bind_int64(insert_, 2, std::stoll(price));
        else
            sqlite3_bind_double(insert_, 2, rtl::ParseReal(price).value());
        sqlite3_bind_int(insert_, 3, quantity);
        sqlite3_bind_text(insert_, 4, description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 5, photo.c_str(), -1, SQLITE_TRANSIENT);
        // An INSERT yields no rows, so anything but SQLITE_DONE is a failure.
        if (sqlite3_step(insert_) != SQLITE_DONE) Fail();
        // Makes the statement ready to run again. Reset keeps the old bindings, which does no harm
        // because every call binds all five anew.
        sqlite3_reset(insert_);
    }

    void Commit() { Exec("COMMIT"); }

private:
    void Exec(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }
    // Must be called straight after the failing SQLite call, since the connection only remembers
    // the error of its latest one.
    [[noreturn]] void Fail() {
        throw std::runtime_error("Не удалось записать базу данных «" + file_.string() + "»: " + ado::EngineMessage(db_));
    }

    // Kept for the error message only; the connection has its own handle on the file.
    std::filesystem::path file_;
    sqlite3* db_ = nullptr;
    // Owned by the Writer, and null until Table has prepared a statement.
    sqlite3_stmt* insert_ = nullptr;
};

// Rubles run from 300 to 60299. About one price in three is whole and gets no dot, so Insert binds
// both integers and reals. Kopecks always take two digits: 1250 rubles and 7 kopecks give
// "1250.07", where a plain join would give "1250.7", that is 70 kopecks.
std::string PriceText(Random& random) {
    const std::uint32_t rubles = 300 + random.Below(60000);
    if (random.Below(3) == 0) return std::to_string(rubles);
    const std::uint32_t kopecks = random.Below(100);
    return std::to_string(rubles) + (kopecks < 10 ? ".0" : ".") + std::to_string(kopecks);
}

// A count of zero or less adds nothing, which happens when the requested total does not exceed the
// sample products. The table must have an entry in kBenchmarkWords, otherwise at() throws
// std::out_of_range.
void WriteBenchmarkProducts(Writer& writer, std::string_view table, int count, Random& random) {
    const auto& words = kBenchmarkWords.at(table);
    for (int i = 0; i < count; ++i) {
        // The running number at the end keeps the names within a table distinct even when all the
        // drawn words coincide.
        const std::string name = std::string(words[random.Below(static_cast<std::uint32_t>(words.size()))]) + " " + std::string(kBrands[random.Below(static_cast<std::uint32_t>(kBrands.size()))]) +
                                 " " + std::string(kTrims[random.Below(static_cast<std::uint32_t>(kTrims.size()))]) +
                                 " " + std::to_string(100 + random.Below(900)) + "-" + std::to_string(i);
        // The two sentences are drawn independently, so a description may hold the same one twice.
        std::string description(kSentences[random.Below(static_cast<std::uint32_t>(kSentences.size()))]);
        description += " ";
        description += kSentences[random.Below(static_cast<std::uint32_t>(kSentences.size()))];
        // Uses the backslash of the Photo column. Many rows share one picture, so the number of
        // files stays small however many products are asked for.
        const std::string photo = "bench\\" + std::to_string(random.Below(kBenchmarkPictures)) + ".jpg";
        writer.Insert(name, PriceText(random), static_cast<int>(random.Below(40)), description, photo);
    }
}

}  // namespace

// Refuses to replace an existing database unless force is set, and checks this before touching the
// disk. With force, pictures of the same name are overwritten, while other files in the photo
// folder stay.
void MakeCatalogue(const std::filesystem::path& dir, const CatalogueOptions& options) {
    const std::filesystem::path file = dir / std::string(catalogue::kDatabaseFile);
    if (std::filesystem::exists(file) && !options.force)
        throw std::runtime_error("Файл «" + file.string() + "» уже существует; чтобы заменить его, укажите --force");
    std::filesystem::create_directories(dir);
    const std::filesystem::path photoDir = dir / std::string(catalogue::kPhotoDirectory);

    // Written beside the target and renamed at the end, so an interrupted run
    // leaves no half-made catalogue under the real name.
    std::filesystem::path partial = file;
    partial += ".partial";
    // A partial file left by an interrupted run would be opened with whatever it already holds, so
    // it is removed first. A missing file is not an error here.
    std::filesystem::remove(partial);
    {
        // The inner block ends the Writer's life before the rename below, so the database is
        // closed by the time it gets its real name.
        Writer writer(partial);
        // One generator serves all tables in turn, so a different number of benchmark products in
        // the first table also changes the rows generated for those after it.
        Random random(20240601);
        for (const auto& stock : SampleStock()) {
            writer.Table(stock.table);
            for (const auto& p : stock.products) writer.Insert(p.name, p.price, p.quantity, p.description, p.photo);
            if (options.benchmark) {
                // The totals include the sample products: with 8 of them, a table meant to hold
                // 10000 rows gets 9992 generated ones. Only the first category's size can be set
                // through the options.
                const int total = stock.table == catalogue::kCategories[0].table ? options.benchmarkProducts : 10000;
                WriteBenchmarkProducts(writer, stock.table, total - static_cast<int>(stock.products.size()), random);
            }
        }
        writer.Commit();
    }

    // Seeds count only products with a photo. The 80 products include one without, so the seeds
    // run from 1 to 79, clear of the benchmark pictures' 1000 to 1005.
    std::uint32_t seed = 1;
    for (const auto& stock : SampleStock())
        for (const auto& p : stock.products)
            if (*p.photo) WritePicture(PhotoPath(photoDir, p.photo), PictureFor(seed++, p.width, p.height));
    if (options.benchmark)
        for (int i = 0; i < kBenchmarkPictures; ++i)
            WritePicture(photoDir / "bench" / (std::to_string(i) + ".jpg"), PictureFor(1000 + i, 800, 600));

    // Replaces an older database under this name, if there is one. An exception in any step above
    // skips this line, so the older database stays as it was.
    std::filesystem::rename(partial, file);
}

}  // namespace tools
